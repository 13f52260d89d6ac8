#pragma once
// The notices the download engine gives its window, and the texts of its error notice.
//   WM_DOWNLOAD_ERROR     wParam 0, lParam: const char16_t* to one of the texts below
//   WM_DOWNLOAD_PROGRESS  wParam: the job's percent, lParam: DownloadJob*
//   WM_DOWNLOAD_FINISHED  wParam 0, lParam: DownloadJob* (sent: the worker waits)
//   WM_DOWNLOAD_TOTALS    wParam: bytes received by the queue, lParam: bytes expected
//   WM_DOWNLOAD_ALLDONE   wParam: kind of the last done job (4 when none), lParam: 1 when
//                         every job is done, else 0
// A DownloadJob* stays valid as long as the DownloadManager that gave it.
// A sent notice is handled before posted ones still waiting, so the PROGRESS and TOTALS
// of a job's last chunk come right after its FINISHED (they travel with it). TOTALS
// notices arrive in the order of their counts, whichever worker gave them.

#include "framework/Messages.h"

constexpr UINT WM_DOWNLOAD_ERROR = 0x4BD;
constexpr UINT WM_DOWNLOAD_PROGRESS = 0x4CC;
constexpr UINT WM_DOWNLOAD_FINISHED = 0x4DD;
constexpr UINT WM_DOWNLOAD_TOTALS = 0x4EE;
constexpr UINT WM_DOWNLOAD_ALLDONE = 0x4FF;

inline constexpr const char16_t* kErrorParseUrl = u"调用ParseUrl()失败!";
inline constexpr const char16_t* kErrorInternetOpen = u"调用InternetOpen()失败!";
inline constexpr const char16_t* kErrorInternetReadFile = u"调用InternetReadFile()失败!";
inline constexpr const char16_t* kErrorWriteFile = u"调用WriteFile()失败!";
