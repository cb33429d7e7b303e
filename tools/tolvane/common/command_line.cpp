/*
 * Parses a command's words with getopt_long and writes its usage, help and level texts, all from
 * the same Command and Option tables, so that what is accepted and what is shown stay in step.
 * ParseInvocation builds getopt's tables from the merged options, collects options and arguments
 * into the Invocation, and then checks required options and argument counts. It only describes a
 * problem; UsageError prints one and gives the exit status. Parsing uses getopt's global state, so
 * two parses must not run at the same time.
 */
#include "common/command_line.h"

#include <getopt.h>

#include <cctype>
#include <iostream>
#include <sstream>
#include <vector>

#include "common/line_text.h"
#include "korvil/korvil_records.h"

namespace tolvane_cli {
namespace {

constexpr int kFirstLong = 256;  // getopt_long's answer for option i is kFirstLong + i

// The command's own options come first, then the extra ones; either list may be null, and an entry
// with a null name ends it. ParseInvocation relies on this order, because a long option's answer
// is its index here plus kFirstLong.
std::vector<const Option*> OptionsOf(const Command& command, const Option* extra) {
  std::vector<const Option*> all;
  for (const Option* list : {command.options, extra})
    for (const Option* o = list; o != nullptr && o->name != nullptr; ++o) all.push_back(o);
  return all;
}

// "--trace[=FILE]" takes its value only after "=", so that it never swallows a command's name.
bool ValueOptional(const Option& option) {
  return option.value != nullptr && option.value[0] == '[';
}

// An optional value carries its own "[=" and is joined directly, as in --trace[=FILE]; a required
// one follows after a space. The error text for a missing value cuts at that space.
std::string Shown(const Option& option) {
  std::string text = std::string("--") + option.name;
  if (option.value == nullptr) return text;
  return ValueOptional(option) ? text + option.value : text + " " + option.value;
}

// Lines "A<TAB>text" as an indented two-column list.
void PrintColumns(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows) {
  // The widest first column sets the width and two spaces follow it: with entries of 1 and 4
  // characters, the shorter is padded with 5 spaces and the longer with 2.
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  for (const auto& row : rows)
    out << "  " << row.first << std::string(width - row.first.size() + 2, ' ') << row.second
        << "\n";
}

std::vector<std::pair<std::string, std::string>> TabbedLines(const char* text) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(text != nullptr ? text : "");
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    // Without a tab, substr takes the whole line as the first column and the second stays empty. A
    // null text gives no rows at all.
    rows.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return rows;
}

}  // namespace

bool Invocation::Has(const std::string& option) const {
  for (const auto& given : options)
    if (given.first == option) return true;
  return false;
}

// The last one given wins, so a later --x=2 overrides --x=1. An empty result can mean absent or
// given without a value; Has tells the two apart.
std::string Invocation::Value(const std::string& option) const {
  std::string value;
  for (const auto& given : options)
    if (given.first == option) value = given.second;
  return value;
}

int Invocation::UsageError(const std::string& problem) const {
  // The usage line first, as scripts and tests of the program have always found it.
  if (command != nullptr) {
    const std::string synopsis = SynopsisOf(*command);
    std::cerr << "usage: tolvane " << name << (synopsis.empty() ? "" : " ") << synopsis << "\n";
  }
  std::cerr << "tolvane " << name << ": " << LineText(problem) << "\n";
  std::cerr << "Try 'tolvane " << name << " --help' for more information.\n";
  // The same status that PrintCommandHelp lists for a usage error; change them together.
  return 2;
}

// Returns false with the problem in words, at the first thing that is wrong. The invocation may by
// then hold the options read so far, so use it only after true.
bool ParseInvocation(const Command& command, const Option* extra, bool stopAtArgument,
                     const Args& words, Invocation& invocation, std::string& problem) {
  const std::vector<const Option*> table = OptionsOf(command, extra);
  std::vector<option> longs;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const int kind = table[i]->value == nullptr ? no_argument
                     : ValueOptional(*table[i]) ? optional_argument
                                                : required_argument;
    longs.push_back({table[i]->name, kind, nullptr, kFirstLong + static_cast<int>(i)});
  }
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants writable words and may reorder the pointers to them, so it works on a copy.
  // The copy must not change once its addresses are in argv.
  Args storage = words;
  std::string program = "tolvane";
  std::vector<char*> argv{program.data()};
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The closing null isn't counted: three words make an argv of five entries and an argc of 4.
  const int argc = static_cast<int>(argv.size()) - 1;

  // getopt_long keeps its place in globals: 0 starts it afresh, and it is told to stay quiet.
  optind = 0;
  opterr = 0;
  // The leading "+" stops at the first word that is no option, which leaves a sub-command's own
  // options unread. The ":" makes a missing value answer ':' instead of '?', so that the two
  // errors can be told apart.
  std::string shorts = stopAtArgument ? "+:h" : ":h";
  for (const Option* o : table)
    if (o->letter != 0)
      shorts += o->value != nullptr ? std::string{o->letter, ':'} : std::string{o->letter};
  for (;;) {
    int answer = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (answer == -1) break;
    // Turns a short letter into the answer of its long form, so that the code below handles just
    // one kind. Once changed, the answer is 256 or more and can't match another letter; 'h' is
    // left out because it stands for help.
    for (std::size_t i = 0; i < table.size(); ++i)
      if (answer != 'h' && table[i]->letter != 0 && answer == table[i]->letter)
        answer = kFirstLong + static_cast<int>(i);
    // Parsing goes on after a help option, so an unknown option behind it is still an error.
    if (answer == 'h') {
      invocation.options.emplace_back("help", "");
      continue;
    }
    if (answer == ':') {
      // optopt holds the long option's number or the short letter. For an option shown as "--level
      // X", the cut at the space leaves "option --level needs a value".
      problem = optopt >= kFirstLong ? Shown(*table[static_cast<std::size_t>(optopt - kFirstLong)])
                                     : std::string("-") + static_cast<char>(optopt);
      problem = "option " + problem.substr(0, problem.find(' ')) + " needs a value";
      return false;
    }
    if (answer == '?') {
      // For an unknown long option optind has already moved past the word, hence the - 1. The
      // value is cut off for the message: --foo=3 is named as --foo.
      const std::string word = argv[optind - 1];
      if (optopt >= kFirstLong)
        problem = std::string("option --") +
                  table[static_cast<std::size_t>(optopt - kFirstLong)]->name + " takes no value";
      else if (optopt != 0)
        problem = std::string("unknown option -") + static_cast<char>(optopt);
      else
        problem = "unknown option " + word.substr(0, word.find('=')) +
                  " (or an abbreviation of more than one)";
      return false;
    }
    invocation.options.emplace_back(table[static_cast<std::size_t>(answer - kFirstLong)]->name,
                                    optarg != nullptr ? optarg : "");
  }
  // By now the words that are no options stand together from optind on, either moved there by
  // getopt_long or, with "+", simply the rest of the line.
  for (int i = optind; i < argc; ++i) invocation.arguments.emplace_back(argv[i]);
  // A request for help has to work without the required options and arguments, so it skips the
  // checks below.
  if (invocation.Has("help")) return true;

  for (const Option* o : table)
    if (o->required && !invocation.Has(o->name)) {
      problem = "option --" + std::string(o->name) + " is required";
      return false;
    }
  // The remaining words belong to a sub-command, so this command's argument limits don't apply to
  // them.
  if (stopAtArgument) return true;
  const std::size_t count = invocation.arguments.size();
  if (count < command.minArguments) {
    problem = count == 0 ? std::string("needs ") + command.arguments
                         : std::string("needs ") + command.arguments + ", got " +
                               std::to_string(count) + " argument" + (count == 1 ? "" : "s");
    return false;
  }
  // The index of the first surplus argument equals the maximum: with a maximum of 1 and the words
  // a b, the message names b.
  if (command.maxArguments != kAnyCount && count > command.maxArguments) {
    problem = "unexpected argument '" + invocation.arguments[command.maxArguments] + "'";
    return false;
  }
  return true;
}

std::string SynopsisOf(const Command& command) {
  std::string synopsis;
  // Empty parts are passed over, so a command without arguments gets no stray space and one with
  // nothing to show gives an empty synopsis.
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!synopsis.empty()) synopsis += " ";
    synopsis += part;
  };
  for (const Option* o = command.options; o != nullptr && o->name != nullptr; ++o)
    add(o->required ? Shown(*o) : "[" + Shown(*o) + "]");
  if (command.subcommands != nullptr) {
    std::string names;
    for (const Command& sub : command.subcommands())
      names += (names.empty() ? "" : "|") + std::string(sub.name);
    add(names + " ...");
  }
  add(command.arguments);
  return synopsis;
}

void PrintCommandHelp(std::ostream& out, const Command& command, const std::string& name,
                      const Option* extra) {
  const std::string synopsis = SynopsisOf(command);
  out << "usage: tolvane " << name << (synopsis.empty() ? "" : " ") << synopsis << "\n\n"
      << command.help << "\n";
  if (command.subcommands != nullptr) {
    out << "\nsub-commands (tolvane " << name << " SUB --help tells more):\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Command& sub : command.subcommands())
      rows.emplace_back(std::string(sub.name) + " " + sub.arguments, sub.help);
    PrintColumns(out, rows);
  }
  const auto arguments = TabbedLines(command.argumentHelp);
  if (!arguments.empty()) {
    out << "\narguments:\n";
    PrintColumns(out, arguments);
  }
  std::vector<std::pair<std::string, std::string>> options;
  for (const Option* o : OptionsOf(command, extra))
    options.emplace_back((o->letter != 0 ? std::string{'-', o->letter, ',', ' '} : "") + Shown(*o),
                         o->help);
  options.emplace_back("-h, --help", "print this help");
  out << "\noptions:\n";
  PrintColumns(out, options);
  auto exits = TabbedLines(command.exits);
  exits.emplace_back("2", "a usage error (named on standard error)");
  out << "\nexit status:\n";
  PrintColumns(out, exits);
}

// Numbers are compared as text, so "03" isn't taken for the number 3. Names match in any letter
// case as long as korvil_level_name spells them in capitals; level is left alone when nothing
// matches.
bool ParseLevel(const std::string& text, unsigned& level) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A number is the level of that number: "1" is level 1, not the level named "1".
  for (unsigned l = 0; l <= KORVIL_LEVEL_3; ++l)
    if (upper == std::to_string(l)) {
      level = l;
      return true;
    }
  for (unsigned l = 0; l <= KORVIL_LEVEL_3; ++l)
    if (upper == korvil_level_name(l)) {
      level = l;
      return true;
    }
  return false;
}

std::string LevelChoices() {
  std::string names;
  for (unsigned l = 0; l <= KORVIL_LEVEL_INF; ++l)
    names += (l == 0 ? "" : ", ") + std::string(korvil_level_name(l));
  return "0 to 9, or a name: " + names;
}

// Repeated labels are kept in the order given, for the caller to settle. On a bad value, bad holds
// it whole and levels keeps the pairs read before it.
bool ParseLabelLevels(const Invocation& invocation,
                      std::vector<std::pair<std::string, unsigned>>& levels, std::string& bad) {
  for (const auto& [option, value] : invocation.options) {
    if (option != "level") continue;
    // The last "=" divides, so a label may contain one itself: a=b=3 gives the label a=b and level
    // 3. An empty label, as in =3, is refused.
    const std::size_t equals = value.rfind('=');
    unsigned level = 0;
    if (equals == std::string::npos || equals == 0 ||
        !ParseLevel(value.substr(equals + 1), level)) {
      bad = value;
      return false;
    }
    levels.emplace_back(value.substr(0, equals), level);
  }
  return true;
}

}  // namespace tolvane_cli
