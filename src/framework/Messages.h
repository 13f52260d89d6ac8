#pragma once
// Numeric window messages, as the windows of the launcher exchange them.

#include <cstdint>

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_TIMER = 0x0113; // wParam: the timer identifier
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_COMMAND = 0x0111; // wParam: the control number of the button clicked

// The type of the value a numbered message carries (CMessageTarget::PostValue): each such
// message specialises MessagePayload with `using Type = ...;`. A message without one has
// no specialisation, so PayloadOf does not compile for it.
template <UINT Message>
struct MessagePayload;

// The value a message of this number carries, while its handler runs; null when it was
// posted without one.
template <UINT Message>
const typename MessagePayload<Message>::Type* PayloadOf(LPARAM lParam)
{
    return reinterpret_cast<const typename MessagePayload<Message>::Type*>(lParam);
}

// Exit request, posted up from the login and update windows to the host window.
// wParam 1: end without asking; any other value: ask the user first.
constexpr UINT WM_EXIT_REQUEST = WM_USER + 2;
