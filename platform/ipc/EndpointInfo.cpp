/*
 * Names, encodes and stores the info file of a window's endpoint. NewBase makes base names that
 * carry the pid, which PidOfName reads back. Encode and Decode turn the class name and caption
 * into length-prefixed text and back. Read checks the opened file before decoding it. Write writes
 * a temporary file beside the info file and renames it into place, so a reader never sees a
 * half-written file.
 */
#include "platform/ipc/EndpointInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/sys/UniqueFd.h"

namespace {

// Read refuses a larger file, which bounds the buffer it sizes from the file's length.
constexpr off_t kMaxInfoBytes = 256 * 1024;
constexpr char kInfoHeader[] = "qorweb-window 1\n";

// Reads one "<key> <length>\n<bytes>\n" field at pos.
bool DecodeField(const std::string& text, size_t& pos, const char* key, std::string& value)
{
    // A field looks like this: key "class" with value "ab" is "class 2\nab\n".
    std::string prefix = std::string(key) + " ";
    if (text.compare(pos, prefix.size(), prefix) != 0)
        return false;
    pos += prefix.size();
    size_t eol = text.find('\n', pos);
    // An empty length and one of more than 9 digits are rejected; 9 digits keep len below 10^9, so
    // the sum below cannot overflow.
    if (eol == std::string::npos || eol == pos || eol - pos > 9)
        return false;
    size_t len = 0;
    for (size_t i = pos; i < eol; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        len = len * 10 + static_cast<size_t>(text[i] - '0');
    }
    pos = eol + 1;
    // The checks run in this order so that no subtraction wraps. Example: for "2\nab\n", pos is at
    // 'a' and len is 2; 3 bytes remain, and text[pos + 2] must be the closing '\n'.
    if (len > text.size() - pos || text.size() - pos - len < 1 || text[pos + len] != '\n')
        return false;
    value.assign(text, pos, len);
    // Skips the value and its newline, leaving pos at the next key or at the end.
    pos += len + 1;
    return true;
}

} // namespace

std::string EndpointInfo::NewBase(const std::string& folder)
{
    // The counter keeps this process's bases apart. The random part makes a clash unlikely with
    // files left by an earlier process that had the same pid.
    static unsigned nextName = 1;
    std::random_device rd;
    char buf[64];
    // For pid 4242, the first call gives "w4242-1-" followed by eight hex digits.
    std::snprintf(buf, sizeof buf, "w%ld-%u-%08x", static_cast<long>(getpid()), nextName++,
                  static_cast<unsigned>(rd()));
    return folder + "/" + buf;
}

pid_t EndpointInfo::PidOfName(const std::string& name)
{
    // "w4242-1-x" gives 4242. "w-1", "wx-" and "w0-" give 0, because strtol must read digits, stop
    // at '-', and give a positive number.
    if (name.size() < 2 || name[0] != 'w')
        return 0;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + 1, &end, 10);
    if (end == name.c_str() + 1 || *end != '-' || pid <= 0)
        return 0;
    return static_cast<pid_t>(pid);
}

std::string EndpointInfo::Encode(const std::string& className, const std::string& caption)
{
    // Lengths are written in decimal so that Decode can read values that contain newlines.
    std::string out = kInfoHeader;
    out += "class " + std::to_string(className.size()) + "\n" + className + "\n";
    out += "caption " + std::to_string(caption.size()) + "\n" + caption + "\n";
    return out;
}

bool EndpointInfo::Decode(const std::string& text, std::string& className, std::string& caption)
{
    // The header must match byte for byte, and pos then starts at the first field. Bytes after the
    // caption field make Decode fail.
    size_t pos = sizeof kInfoHeader - 1;
    if (text.compare(0, pos, kInfoHeader) != 0)
        return false;
    return DecodeField(text, pos, "class", className) && DecodeField(text, pos, "caption", caption) &&
           pos == text.size();
}

bool EndpointInfo::Read(const std::string& path, std::string& className, std::string& caption)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps open from waiting if the name is a FIFO;
    // fstat then checks the file that was actually opened.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return false;
    struct stat st{};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_size > kMaxInfoBytes)
        return false;
    // Reads exactly the size fstat reported. A file that shrinks meanwhile hits 0 bytes early and
    // fails; bytes added later are not read.
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t got = read(fd.get(), text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return Decode(text, className, caption);
}

bool EndpointInfo::Write(const std::string& infoPath, const std::string& className, const std::string& caption)
{
    // "<base>.info" becomes "<base>.info.tmp": the ".info" suffix is cut (sizeof minus its NUL)
    // and kTempSuffix is appended.
    std::string temp = infoPath.substr(0, infoPath.size() - (sizeof kInfoSuffix - 1)) + kTempSuffix;
    std::string text = Encode(className, caption);
    // Removes a temporary left by an earlier failed write so that the O_EXCL create can succeed.
    // O_EXCL and O_NOFOLLOW then refuse any file or link that appears in between.
    unlink(temp.c_str());
    UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            fd.close();
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(put);
    }
    // The close result is checked because a write error may only show up then. rename replaces
    // infoPath in one step, so a reader sees either the old file or the new one.
    if (!fd.close() || rename(temp.c_str(), infoPath.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}
