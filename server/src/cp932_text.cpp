// Code page 932 text through glibc's iconv, one converter a thread.
#include "cp932_text.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD"; // U+FFFD

// Control characters (C0 and DEL) have no place in a name or comment.
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

std::string replace_controls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (is_control((unsigned char)c))
      out += REPLACEMENT_CHARACTER;
    else
      out += c;
  }
  return out;
}

// The iconv converters of the calling thread: a converter keeps state
// between calls and must never be used by two threads at once.
enum Direction { TO_UTF8, TO_CP932 };
iconv_t converter(Direction direction) {
  struct Converters {
    iconv_t to_utf8 = iconv_open("UTF-8", "CP932");
    iconv_t to_cp932 = iconv_open("CP932", "UTF-8");
    ~Converters() {
      if (to_utf8 != (iconv_t)-1)
        iconv_close(to_utf8);
      if (to_cp932 != (iconv_t)-1)
        iconv_close(to_cp932);
    }
  };
  thread_local Converters converters;
  return direction == TO_UTF8 ? converters.to_utf8 : converters.to_cp932;
}

// One conversion with the thread's converter. At a byte sequence that it
// cannot convert it stops (false) unless replace: then that byte is lost
// and U+FFFD written instead, and the conversion goes on.
bool convert(Direction direction, std::string_view from, std::string &out, bool replace) {
  out.clear();
  iconv_t cd = converter(direction);
  if (cd == (iconv_t)-1)
    return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char *in = const_cast<char *>(from.data());
  size_t in_left = from.size();
  char buffer[256];
  while (in_left > 0) {
    char *o = buffer;
    size_t o_left = sizeof(buffer);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buffer, (size_t)(o - buffer));
    if (r == (size_t)-1 && errno != E2BIG) {
      // EILSEQ, or EINVAL (a lead byte at the end).
      if (!replace)
        return false;
      out += REPLACEMENT_CHARACTER;
      in++;
      in_left--;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return true;
}

} // namespace

std::string cp932_to_utf8(std::string_view bytes) {
  std::string out;
  if (!convert(TO_UTF8, bytes, out, true))
    return replace_controls(bytes); // no converter: the page shows the bytes
  return replace_controls(out);
}

bool utf8_to_cp932(std::string_view utf8, std::string &bytes) {
  return convert(TO_CP932, utf8, bytes, false);
}

Cp932Text canonical_cp932(std::string_view bytes, std::string &canonical) {
  std::string utf8;
  if (!convert(TO_UTF8, bytes, utf8, false) || !convert(TO_CP932, utf8, canonical, false))
    return Cp932Text::NOT_CP932;
  for (char c : utf8)
    if (is_control((unsigned char)c))
      return Cp932Text::CONTROL;
  return Cp932Text::VALID;
}
