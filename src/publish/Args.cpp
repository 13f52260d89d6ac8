/*
 * Sorts a command's arguments in one pass into valued options, flags and plain ones; the first
 * error ends the pass, leaving what was gathered so far beside it.
 */
#include "publish/Args.h"

Args ParseArgs(const QStringList& args, const QStringList& valued, const QStringList& switches)
{
    Args out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (valued.contains(a)) {
            if (i + 1 >= args.size()) {
                out.error = a + QStringLiteral(" needs a value");
                return out;
            }
            // The next argument is taken whatever it looks like: `--key -x` gives --key the value
            // `-x`.
            out.values[a] << args[++i];
        } else if (switches.contains(a)) {
            out.flags.insert(a);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            out.error = QStringLiteral("unknown option: ") + a;
            return out;
        } else {
            out.plain << a;
        }
    }
    return out;
}
