// `tolvane trace`: watches, saves and steers a shared trace buffer or reads a trace file. One
// row per sub-command; the parser, the dispatch and the help are made from this table.
#include <iostream>
#include <iterator>

#include "common/line_text.h"
#include "trace_commands.h"

namespace tolvane_cli {

int TraceFailed(const std::string& what, const std::string& error) {
  // Names come from the user and the buffer: escaped, as in every record.
  std::cerr << "tolvane: trace " << LineText(what) << ": " << LineText(error) << "\n";
  // The answer is the exit status, so a sub-command can return this call directly.
  return 1;
}

namespace {

// The show and export tables copy these rows by index. A row added here appears in neither until
// it is copied there too, and a changed order changes which option each copy is. There is no
// closing null row because this array serves only as a source of rows.
constexpr Option kFilterOptions[] = {
    {"level", "LEVEL", "only entries of LEVEL and more severe (0 to 9 or a name, in any case)",
     false},
    {"label", "LABEL", "only the entries of one label (a module's name)", false},
    {"process", "NAME", "only the entries of one process name", false},
};
// The row of null pointers marks the end: the command table holds a bare pointer to these options
// and no count, so new rows go before it.
constexpr Option kShowOptions[] = {
    {"follow", nullptr,
     "then print new entries as they are written, of processes that join later too, until "
     "interrupted",
     false},
    {"lines", "N", "start with the last N entries (that pass the filters)", false, 'n'},
    {"exit-when-idle", nullptr, "with --follow: end once every process has left", false},
    kFilterOptions[0],
    kFilterOptions[1],
    kFilterOptions[2],
    {nullptr, nullptr, nullptr, false},
};
// ExportTrace compares the format with the same three names itself, so another format has to be
// added in both places. It also refuses a negative or malformed number of seconds.
constexpr Option kExportOptions[] = {
    {"format", "chrome|csv|ctf",
     "Chrome trace-event JSON (for Perfetto), CSV, or a CTF folder (for babeltrace2)", true},
    {"since", "S", "only entries from S seconds after the first on", false},
    {"until", "S", "only entries up to S seconds after the first", false},
    kFilterOptions[0],
    kFilterOptions[1],
    kFilterOptions[2],
    {nullptr, nullptr, nullptr, false},
};

constexpr Option kRunOptions[] = {
    {"level", "LABEL=LEVEL",
     "set a label's level in the buffer first (0 to 9 or a name); may be given again", false},
    {nullptr, nullptr, nullptr, false},
};

// With --stale no buffer is named, which is why the command's row accepts zero arguments as well
// as one.
constexpr Option kRemoveOptions[] = {
    {"stale", nullptr, "remove every buffer of this user that no live process holds", false},
    {nullptr, nullptr, nullptr, false},
};

constexpr Option kLevelsOptions[] = {kJsonOption, {nullptr, nullptr, nullptr, false}};
constexpr Option kListOptions[] = {kJsonOption, {nullptr, nullptr, nullptr, false}};

// Each line is a name, a tab and its description, with a newline between lines; the argument and
// exit status texts in the table below are built alike. Shared by the commands that read either a
// live buffer or a file.
constexpr char kSource[] =
    "NAME\ta shared trace buffer's name\nFILE\ta trace file (trace save makes one)";

// The two numbers after the function are the fewest and the most arguments it takes: show has 1, 1
// for exactly one, remove has 0, 1 for an optional name, and run has 2 and kAnyCount for a name, a
// command and whatever follows. The functions rely on them: ExportTrace reads arguments 0 and 1
// without a check of its own, so its row must keep 2, 2. A null in place of the options means the
// command has none.
constexpr Command kTraceCommands[] = {
    {"show", "NAME|FILE", "print every entry as one line, the entries of all processes in order",
     ShowTrace, 1, 1, kShowOptions, kSource,
     "0\tshown (followed: until interrupted, or every process left with --exit-when-idle)\n1\tit "
     "can't be read, or the reader of the output went away",
     nullptr},
    {"levels", "NAME|FILE", "list the labels with their levels", ListTraceLevels, 1, 1,
     kLevelsOptions, kSource, "0\tlisted\n1\tit can't be read", nullptr},
    {"level", "NAME LABEL LEVEL",
     "set a label's level in every process of a buffer at its next point (a label no module has "
     "registered yet is preset)",
     SetTraceLevel, 3, 3, nullptr,
     "NAME\ta shared trace buffer's name\nLABEL\ta label (a module's name)\nLEVEL\t0 to 9 or a "
     "level's name, in any case",
     "0\tset\n1\tthe buffer refused it", nullptr},
    {"save", "NAME FILE", "save a snapshot of a live buffer as a trace file", SaveTrace, 2, 2,
     nullptr, "NAME\ta shared trace buffer's name\nFILE\tthe trace file to write",
     "0\tsaved\n1\tit failed", nullptr},
    {"remove", "[NAME]",
     "remove a buffer that no process uses any more; --stale: every buffer without a live process",
     RemoveTrace, 0, 1, kRemoveOptions, "NAME\ta shared trace buffer's name",
     "0\tremoved (--stale: every stale one, or there was none)\n1\tit is in use or not there, or "
     "one could not be removed",
     nullptr},
    {"list", "", "list this user's buffers: size, age, the processes holding a slot", ListTraces, 0,
     0, kListOptions, nullptr, "0\tlisted", nullptr},
    {"export", "NAME|FILE OUT", "export the entries for a timeline viewer", ExportTrace, 2, 2,
     kExportOptions,
     "NAME\ta shared trace buffer's name\nFILE\ta trace file\nOUT\tthe file to write, - for "
     "standard output; for ctf a new or empty folder",
     "0\texported\n1\tit can't be read or OUT can't be written", nullptr},
    {"run", "NAME -- COMMAND [ARGUMENT...]",
     "run a command with the buffer attached (made when it is not there): it and the processes "
     "it starts write into it; the buffer stays",
     RunWithTrace, 2, kAnyCount, kRunOptions,
     "NAME\ta shared trace buffer's name\nCOMMAND\tthe program to run, found as a shell finds "
     "it\nARGUMENT\tits arguments",
     "N\tthe command's exit status; 128 + the signal that ended it\n1\tthe buffer could not be "
     "made or set\n126\tthe command can't be run\n127\tthe command is not found",
     nullptr},
};

}  // namespace

// The count comes from the array, so a new command needs just its row and, unlike the option
// tables, no closing one.
CommandTable TraceCommands() { return {kTraceCommands, std::size(kTraceCommands)}; }

}  // namespace tolvane_cli
