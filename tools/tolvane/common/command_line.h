// The command line, parsed by the C library's getopt_long against a command's table: GNU
// conventions (--opt VALUE and --opt=VALUE, unique abbreviations, options among the arguments,
// -- ends the options), and each mistake named.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"

namespace tolvane_cli {

// Parses `words` (what follows the command's name) for `command`, whose options are its own and
// `extra` (nullptr, or a list the program adds). With `stopAtArgument` the first argument ends
// the options (the words after it belong to a command). False with the problem named.
bool ParseInvocation(const Command& command, const Option* extra, bool stopAtArgument,
                     const Args& words, Invocation& invocation, std::string& problem);

// "[--create] [--hold] FILE": the options (required ones without brackets), then the arguments.
std::string SynopsisOf(const Command& command);

// The usage line, what it does, its arguments, options (with `extra`) and exit statuses.
void PrintCommandHelp(std::ostream& out, const Command& command, const std::string& name,
                      const Option* extra);

// A level by its number (0 to 9) or its name ("INF", "inf", "SYS_WRN"), as the trace writes it.
bool ParseLevel(const std::string& text, unsigned& level);

// "0 to 9, or OFF, SYS_ERR, ...": what ParseLevel takes, for messages.
std::string LevelChoices();

// The levels of the repeated option --level LABEL=LEVEL, in the order given. False with the
// value of the first one that is not LABEL=LEVEL in `bad`.
bool ParseLabelLevels(const Invocation& invocation,
                      std::vector<std::pair<std::string, unsigned>>& levels, std::string& bad);

}  // namespace tolvane_cli
