// A process for tests to start and stop: it opens (--open FILE) or maps (--map FILE, then closes
// the descriptor) the files it is given, writes one byte on its standard output to say it is
// ready, and then waits until it is killed.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const int fd = open(argv[i + 1], O_RDONLY);
    if (fd < 0) return 3;
    if (std::strcmp(argv[i], "--map") == 0) {
      if (mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) return 4;
      close(fd);
    } else if (std::strcmp(argv[i], "--open") != 0) {
      return 2;
    }
  }
  if (write(STDOUT_FILENO, "r", 1) != 1) return 5;
  close(STDOUT_FILENO);
  for (;;) pause();
}
