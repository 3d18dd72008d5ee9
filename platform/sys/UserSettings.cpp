/*
 * Keeps integer settings in a GLib key file under the user's config folder. Each call builds a
 * fresh KeyFile and loads the whole file. A write then sets one key and replaces the file with the
 * full serialized data, so other keys and comments survive.
 */
#include "platform/sys/UserSettings.h"

#include <glib.h>

#include <vector>

#include "platform/sys/Diagnostics.h"
#include "platform/sys/FileOps.h"

namespace {

constexpr const char* kGroup = "Settings";

// Owns one GKeyFile for the span of a single call and frees it on scope exit; copying is deleted
// so it is freed exactly once.
struct KeyFile
{
    GKeyFile* file = g_key_file_new();
    KeyFile() = default;
    ~KeyFile() { g_key_file_free(file); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;

    // Only a regular file is read: a FIFO in its place would hold up the program's start.
    bool Load(const std::string& path)
    {
        std::vector<char> bytes;
        return FileOps::ReadAll(path, bytes) &&
               g_key_file_load_from_data(file, bytes.data(), bytes.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    }
};

} // namespace

std::string UserSettings::FilePath() const
{
    return std::string(g_get_user_config_dir()) + "/qorweb/" + m_strProgram + ".conf";
}

int UserSettings::GetInt(const char* key, int defaultValue) const
{
    KeyFile keys;
    if (!keys.Load(FilePath()))
        return defaultValue;
    GError* error = nullptr;
    // A missing group or key, or a value that is not an integer, is reported through error, and
    // the returned value is then ignored.
    int value = g_key_file_get_integer(keys.file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return defaultValue;
    }
    return value;
}

bool UserSettings::WriteInt(const char* key, int value) const
{
    std::string path = FilePath();
    if (FileResult made = FileOps::CreateFolderTree(FileOps::ParentOf(path)); !made) {
        Diagnostics::Printf("cannot make the folder of %s: %s", path.c_str(), made.Message().c_str());
        return false;
    }
    KeyFile keys;
    // A failed load (no file yet, or unreadable) is not an error here: the key file stays empty
    // and the write creates the file with just this key.
    keys.Load(path);
    g_key_file_set_integer(keys.file, kGroup, key, value);
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.file, &length, nullptr);
    FileResult written = FileOps::WriteReplacing(path, data, length);
    g_free(data);
    if (!written)
        Diagnostics::Printf("cannot write %s: %s", path.c_str(), written.Message().c_str());
    return static_cast<bool>(written);
}
