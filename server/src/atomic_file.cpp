// Replacing a file atomically and durably.
#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool replace_file(const std::string &path, std::string_view content,
                  const std::string &temporary_dir, std::string &error) {
  std::string name = path.substr(path.rfind('/') + 1);
  std::string temporary = temporary_dir + "/." + name + ".new." +
                          std::to_string(getpid()) + "." +
                          std::to_string((unsigned long)gettid());
  FILE *f = fopen(temporary.c_str(), "wb");
  if (!f) {
    error = temporary + ": " + strerror(errno);
    return false;
  }
  bool written = fwrite(content.data(), 1, content.size(), f) == content.size();
  // Readable by the web server whatever the umask.
  written = fchmod(fileno(f), 0644) == 0 && written;
  // On the disk before it takes the old file's place: after a power loss
  // the name holds the old file or the new one, never an empty one.
  written = fflush(f) == 0 && fsync(fileno(f)) == 0 && written;
  written = fclose(f) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself, on the disk.
  int folder = open(path.substr(0, path.rfind('/') + 1).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}
