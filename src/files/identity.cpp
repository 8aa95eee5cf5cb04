// The identity file "zqhi.sav": the name field, then the comment field.
//
//   OFFSET  SIZE  MEANING
//        0   256  name: NUL-terminated text, the bytes after the NUL unused
//      256   256  comment: the same form
//
// No header, no version, no line ends; texts are raw code-page bytes.
#include "files/identity.h"

#include "platform.h"

#include <cstdio>

PlayerIdentity player_identity;

namespace {

// The new file is written beside the old one and then renamed over it, so
// the identity file is always either the old one or the new one whole.
constexpr const char IDENTITY_NEW_FILE_NAME[] = "zqhi.sav.new";
constexpr int ACCESS_EXISTS = 0;
constexpr int ACCESS_WRITE = 2;
constexpr int NEW_FILE_FLAGS = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int NEW_FILE_PERMISSION = _S_IREAD | _S_IWRITE;
constexpr DWORD REPLACE_ON_DISK = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
constexpr long IDENTITY_FILE_SIZE = 2 * IDENTITY_FIELD_SIZE;

void end_field(char *field) {
  for (int i = 0; i < IDENTITY_FIELD_SIZE; i++)
    if (field[i] == '\0')
      return;
  field[IDENTITY_FIELD_SIZE - 1] = '\0';
}

// Writes both fields to file and hands them to the system; true when every
// write did.
bool write_fields(FILE *file) {
  return fwrite(player_identity.name, 1, IDENTITY_FIELD_SIZE, file) ==
             IDENTITY_FIELD_SIZE &&
         fwrite(player_identity.comment, 1, IDENTITY_FIELD_SIZE, file) ==
             IDENTITY_FIELD_SIZE &&
         fflush(file) == 0;
}

// Rewrites the existing identity file where it is, for a folder in which
// no new file can be made. The bytes are written over the old ones before
// the file is cut to its length, so that a disk that has no room left still
// takes them.
void save_in_place(void) {
  FILE *file = _fsopen(IDENTITY_FILE_NAME, "r+b", _SH_DENYNO);
  if (!file)
    return;
  if (write_fields(file) && _chsize(_fileno(file), IDENTITY_FILE_SIZE) == 0)
    _commit(_fileno(file));
  fclose(file);
}

} // namespace

void load_identity(void) {
  // Only a regular file is read, and the open never waits: a named pipe
  // under this name counts as no file.
  FILE *file = _fsopen(IDENTITY_FILE_NAME, "rb", _SH_DENYNO);
  if (!file) {
    player_identity.name[0] = '\0';
    player_identity.comment[0] = '\0';
    return;
  }
  // A short file fills the fields only as far as it reaches. An entry that
  // opens but cannot be read counts as no file.
  fread(player_identity.name, 1, IDENTITY_FIELD_SIZE, file);
  fread(player_identity.comment, 1, IDENTITY_FIELD_SIZE, file);
  bool unreadable = ferror(file) != 0;
  fclose(file);
  if (unreadable) {
    player_identity.name[0] = '\0';
    player_identity.comment[0] = '\0';
    return;
  }
  end_field(player_identity.name);
  end_field(player_identity.comment);
}

void save_identity(void) {
  // A file that may not be written is left alone, as writing it in place
  // would leave it; the rename below would replace it all the same.
  if (_access(IDENTITY_FILE_NAME, ACCESS_EXISTS) == 0 &&
      _access(IDENTITY_FILE_NAME, ACCESS_WRITE) != 0)
    return;
  // The new file is made afresh, never opened through whatever already has
  // its name: a file left by a save that was cut off, or a link that would
  // send the identity into another file. The exclusive create refuses any
  // entry that is still there.
  remove(IDENTITY_NEW_FILE_NAME);
  int fd = _open(IDENTITY_NEW_FILE_NAME, NEW_FILE_FLAGS, NEW_FILE_PERMISSION);
  if (fd < 0) {
    save_in_place();
    return;
  }
  FILE *file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);
    remove(IDENTITY_NEW_FILE_NAME);
    return;
  }
  // The bytes are on the disk before the rename makes them the identity.
  bool written = write_fields(file) && _commit(_fileno(file)) == 0;
  written = fclose(file) == 0 && written;
  if (!written ||
      !MoveFileExA(IDENTITY_NEW_FILE_NAME, IDENTITY_FILE_NAME, REPLACE_ON_DISK))
    remove(IDENTITY_NEW_FILE_NAME);
}
