#pragma once
#include <string>

// The outcome of a file step (FileOps, ReplacingFile and their callers): success, or the reason
// it failed, as the system's error number of the step that failed or, where the reason is not a
// system error, a plain text. Tested with `if (!result)`; Message() is the reason for a
// diagnostic line. A plain value, made and read on any thread.
class [[nodiscard]] FileResult
{
public:
    // Success.
    FileResult() = default;
    // A failure with the error number of the system call that failed. Call FromErrno() at once
    // after that call, before anything else can change errno.
    static FileResult FromErrno(int error);
    static FileResult FromErrno();
    // A failure whose reason is not a system error; why is a literal ("not a program").
    static FileResult Refused(const char* why);

    // Names the file or folder that failed where the caller's own line would not show it (an
    // entry of a tree, a level of folders). A name given already, by a step further down, stays.
    FileResult& At(std::string path);

    explicit operator bool() const { return m_error == 0 && m_why == nullptr; }
    // The system error number; 0 on success and for a reason that is not a system error.
    int Errno() const { return m_error; }
    // The reason in words ("Permission denied"), preceded by the file that failed when At named
    // one; "" on success.
    std::string Message() const;

private:
    int m_error = 0;
    const char* m_why = nullptr;
    std::string m_path;
};
