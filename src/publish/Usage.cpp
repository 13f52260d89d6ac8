/*
 * Holds the help text of the whole program and the common way out for a wrong command line.
 * UsageError prints the reason, then the text through PrintUsage, and returns the exit code, so a
 * command can end with a single return statement.
 */
#include "publish/Usage.h"

#include "publish/Commands.h"
#include "publish/Findings.h"

namespace {

// A raw string, printed exactly as it stands, line breaks and indents included. It must not
// contain a closing parenthesis followed directly by a double quote, which would end it early. The
// default of 8388608 bytes repeats kDefaultChunksMinSize (8 * 1024 * 1024) by hand, so a change
// there has to be made here as well.
const char kUsage[] = R"(usage: launcher-publish COMMAND [ARGS]

  keygen KEYFILE
      Make an Ed25519 private key (PKCS#8 PEM, mode 0600; an existing file is kept) and
      print the UpdatePublicKey line for game.xml.
  pubkey KEYFILE
      Print the UpdatePublicKey line of an existing private key (made by keygen or by
      `openssl genpkey -algorithm ed25519`).
  make --root DIR --url URL --ver VER --client FILE [--pack NAME=SUBDIR]...
       (--game-id ID | --save-root TEXT) [--params TEXT] [--serial N]
       [--expires YYYY-MM-DDTHH:MM:SSZ] [--sha256] [--chunks-min-size BYTES | --no-chunks]
       [--follow-links] -o LIST
      Write an update list from the files under DIR: the client package FILE and every
      file under each DIR/SUBDIR. With --game-id the package is saved into
      %PersistentDataPath%/ID/ and the packs' files under %InstallPath% (the game's
      folder) by their path in the pack; with --save-root both under TEXT. Names a
      launcher cannot fetch, and links (unless --follow-links), are reported, not listed.
      Without --serial: one more than LIST's, else 1.
      Each file of at least BYTES (default 8388608) gets its chunk index FILE.chunks
      beside it, so that players fetch only the parts that changed.
  diff OLD_FOLDER_OR_LIST NEW_LIST
      Print, per changed file and in total, the bytes a player at the old version
      downloads for NEW_LIST with its chunk indexes, and the whole files' bytes beside
      them. The old version: the files under OLD_FOLDER by their `file` path in NEW_LIST,
      or the files or indexes beside an old list, matched by `savePath`.
  sign --key KEYFILE LIST
      Write LIST.sig, the Ed25519 signature of LIST's bytes (raw 64 bytes).
  verify URL [--key PUBLIC_KEY_BASE64] [--deep]
      Fetch the list at URL (with --key its signature, checked as the launcher checks it)
      and ask the server for every listed file: present with the listed size; with --deep
      also downloaded and its digests checked. Every listed chunk index is fetched and
      checked as a launcher checks it.
  check DATA_DIR
      Check a launcher's data folder (game.xml, config.xml, the skin's pictures, the login
      page) for what a player would meet as a fatal box, a broken or an empty window, and
      the list it names, with its chunk indexes, as the launcher would take them.

Exit code: 0 all well, 1 problems found (one per line: file and reason), 2 usage error.
)";

} // namespace

// fputs takes the text as it is; with a printf call the "%" in names such as %InstallPath% would
// be read as conversions.
void PrintUsage(std::FILE* to) { std::fputs(kUsage, to); }

int UsageError(const QString& error)
{
    // With an empty error the usage text is printed alone, and the exit code is still the one for
    // wrong usage.
    if (!error.isEmpty())
        PrintErr(QStringLiteral("launcher-publish: ") + error);
    PrintUsage(stderr);
    return kExitUsage;
}
