// `tolvane trace`: watches, saves and steers a shared trace buffer. The subcommands show and
// follow entries (trace_show.cpp), list and set label levels, save a trace file and remove a
// buffer no process uses.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "common/input_file.h"
#include "common/line_text.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_levels.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

bool OpenTraceSource(TraceSource& source, const std::string& nameOrFile, std::string& error) {
  struct stat status {};
  const bool found = stat(nameOrFile.c_str(), &status) == 0;
  if (found && S_ISREG(status.st_mode)) {
    const int descriptor = OpenInputFile(nameOrFile, SIZE_MAX, error);
    if (descriptor < 0) return false;
    close(descriptor);
  } else if (found && nameOrFile.find('/') != std::string::npos) {
    error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return false;
  }
  try {
    return source.Open(nameOrFile, error);
  } catch (const std::ios_base::failure& failure) {
    error = std::string("cannot read it: ") + failure.code().message();
  } catch (const std::exception& failure) {
    error = std::string("cannot read it: ") + failure.what();
  }
  return false;
}

namespace {

int Failed(const std::string& what, const std::string& error) {
  // Names come from the user and the buffer: escaped, as in every record.
  std::cerr << "tolvane: trace " << LineText(what) << ": " << LineText(error) << "\n";
  return 1;
}

int ListLevels(const Args& args) {
  if (args.size() != 2) return Usage();
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, args[1], error)) return Failed(args[1], error);
  for (const korvil_attach::ImageLabel& label : source.image().Labels()) {
    std::cout << LineText(label.name) << "\t" << label.level << "\t"
              << korvil_level_name(label.level);
    if (label.channelLabel) std::cout << "\tchannel " << label.channel;
    if (label.preset) std::cout << "\tpreset";
    std::cout << "\n";
  }
  return 0;
}

int SetLevel(const Args& args) {
  unsigned level = 0;
  if (args.size() != 4 || !ParseLevel(args[3], level)) return Usage();
  korvil_attach::Mapping mapping;
  std::string error;
  if (!korvil_attach::OpenExisting(args[1], mapping, error)) return Failed(args[1], error);
  const korvil_attach::LevelChange change =
      korvil_attach::SetLabelLevel(mapping, args[2], level, error);
  korvil_attach::Unmap(mapping);
  if (change == korvil_attach::LevelChange::kRefused) return Failed(args[1], error);
  std::cout << LineText(args[2]) << "\t" << level << "\t" << korvil_level_name(level)
            << (change == korvil_attach::LevelChange::kPreset ? "\tpreset" : "") << "\n";
  return 0;
}

int Save(const Args& args) {
  if (args.size() != 3) return Usage();
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, args[1], error)) return Failed(args[1], error);
  if (!source.live()) return Failed(args[1], "is a trace file already");
  if (!korvil_attach::SaveFile(args[2], source.snapshot(), 1000000000u, error))
    return Failed(args[1], error);
  return 0;
}

int Remove(const Args& args) {
  if (args.size() != 2) return Usage();
  std::string error;
  if (!korvil_attach::RemoveShared(args[1], error)) return Failed(args[1], error);
  return 0;
}

}  // namespace

int RunTrace(const Args& args) {
  if (args.empty()) return Usage();
  const std::string& sub = args[0];
  if (sub == "show") return ShowTrace(args);
  if (sub == "levels") return ListLevels(args);
  if (sub == "level") return SetLevel(args);
  if (sub == "save") return Save(args);
  if (sub == "remove") return Remove(args);
  if (sub == "export") return ExportTrace(args);
  return Usage();
}

}  // namespace tolvane_cli
