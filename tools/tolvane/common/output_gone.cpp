#include "output_gone.h"

#include <poll.h>
#include <sys/stat.h>

namespace tolvane_cli {

bool OutputGone(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
    return false;
  // No events asked for: only an error or a hang-up is reported, and nothing is written.
  pollfd look{descriptor, 0, 0};
  return poll(&look, 1, 0) == 1 && (look.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace tolvane_cli
