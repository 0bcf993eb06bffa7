/*
 * Answers the arguments that need no running program: help, version and unknown double-dash
 * options. The arguments are scanned from left to right and the first decisive one settles the
 * result, so later ones are not looked at. The help text is joined from two literals with the data
 * directory between them.
 */
#include "shell/usage.h"

namespace tavo::shell {

namespace {

// A raw literal, printed exactly as laid out here, line breaks included. A closing parenthesis
// directly followed by a double quote would end it early.
constexpr const char* USAGE_HEAD = R"(Usage: tavo-rex [FILE | DIRECTORY | /SWITCH]...
       tavo-rex --help | --version

A full-screen file viewer and byte editor for the terminal: view any file as
hexadecimal and characters, edit it byte by byte, insert and delete blocks,
search, count and replace, change its case and print hexadecimal listings.
It needs an 80x24 terminal; press F1 in the program for help on each screen.

Arguments, taken in the order given:
  FILE            open this file; its directory becomes the data path
  DIRECTORY       make this directory the data path
  /SWITCH...      option switches (below); any number may follow each other,
                  as in /MV/SN; letters may be in either case

Switches:
  /CCY, /CCN      print control characters wrapped in the control start
                  and end texts, or a sign in their place (default /CCN)
  /CStext         control start text, at most 9 characters
  /CEtext         control end text, at most 9 characters
  /Dpath          data path, where files are picked; /D* the directory
                  current at start-up
  /Fname          open the file of that name in the data path
                  (the values of /D and /F may hold "/": each ends at a
                  blank before the next switch, as in /D/srv/data /MC)
  /Gn, /G*        logo delay: milliseconds between the logo's steps (/G* 25,
                  the default; /G0 no animation; a negative value no logo)
  /Lkn            colour class k (0-7) gets text attribute n (0-255)
  /MM, /MC, /MV   monitor type MONO, CGA or EGA+ (also /MY, /MN, /ME)
  /SY, /SN        case-sensitive search on (the default) or off
  /Tn             print output device: 0-2 LPT1-LPT3, 3-6 COM1-COM4,
                  7 the disk file TAVO-REX.PRN
  --              the arguments after it are no --options
  --help, -h      show this help and exit
  --version       show the version and exit

Environment:
  TAVO            switches, read after the options file and before the
                  command line (a later setting wins)
  PATH            directories searched for the options and help files
  TAVO_LPT1 ... TAVO_LPT3, TAVO_COM1 ... TAVO_COM4
                  where a print device writes: a path (defaults /dev/lp0 to
                  /dev/lp2 and /dev/ttyS0 to /dev/ttyS3), or "|command" to
                  pipe the listing into a command, e.g. TAVO_LPT1='|lp'
  TAVO_UNDO_MIB   the most each file's undo record (F8 undo, F9 redo) may
                  take, in MiB (default 1024, 0 keeps none); kept in
                  $XDG_STATE_HOME/tavo-rex/undo
  XDG_CONFIG_HOME the user's configuration directory (default ~/.config)
  XDG_STATE_HOME  where the intent journals of edits that move bytes are
                  kept, in tavo-rex/ (default ~/.local/state)
  TAVO_JOURNAL_SYNC
                  how often the journal and the file are flushed: bounded
                  (the default), every or none
  NO_COLOR        when set, the screen is shown in monochrome

Files:
  TAVO-REX.TRO    the options: read at start-up, written by Setup, save
                  Options (where it was found, else in
                  $XDG_CONFIG_HOME/tavo-rex, made if needed)
  TAVO-REX.HLP    the help pages shown with F1
                  Both are looked for in the start-up directory, along PATH,
                  in $XDG_CONFIG_HOME/tavo-rex, beside the program and in
)";

// The line break right after the opening parenthesis ends the line that holds the data directory;
// without it the next entry would run on behind the path.
constexpr const char* USAGE_TAIL = R"(
  TAVO-REX.PRN    the listing printed to the disk file (device 7), in the
                  start-up directory

See tavo-rex(1) for more.
)";

}  // namespace

// TAVO_DATA_DIR is joined in here because a macro name inside a literal is not replaced. The 18
// blanks put the path in the description column of the Files section.
std::string usageText() {
  return std::string(USAGE_HEAD) + "                  " + TAVO_DATA_DIR + USAGE_TAIL;
}

// Order decides: "--version --bogus" gives the version and 0, while "--bogus --version" gives the
// error and 2. On -1 neither out nor err has been touched.
int commandLineInfo(std::vector<std::string>& args, std::string& out, std::string& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      // Only this first "--" is removed: "x -- --help" leaves "x --help" and returns -1, so that
      // "--help" is passed on as an ordinary argument. The erase also invalidates the reference a,
      // which is why nothing reads it afterwards.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return -1;
    }
    // Whole arguments are compared, so "--help=x" does not match and ends as an unknown option.
    if (a == "--help" || a == "-h") {
      out = usageText();
      return 0;
    }
    if (a == "--version") {
      out = std::string("tavo-rex ") + TAVO_VERSION + "\n";
      return 0;
    }
    // Only double-dash arguments are refused. File names, switches such as "/MV" and single-dash
    // words such as "-x" pass through for the later handling of the command line.
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      err = "tavo-rex: unknown option '" + a + "'\nTry 'tavo-rex --help' for more information.\n";
      return 2;
    }
  }
  return -1;
}

}  // namespace tavo::shell
