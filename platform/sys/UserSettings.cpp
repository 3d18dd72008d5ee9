#include "platform/sys/UserSettings.h"

#include <glib.h>

#include "platform/sys/FileOps.h"

namespace {

constexpr const char* kGroup = "Settings";

struct KeyFile
{
    GKeyFile* file = g_key_file_new();
    KeyFile() = default;
    ~KeyFile() { g_key_file_free(file); }
    KeyFile(const KeyFile&) = delete;
    KeyFile& operator=(const KeyFile&) = delete;
};

} // namespace

std::string UserSettings::FilePath() const
{
    return std::string(g_get_user_config_dir()) + "/qorweb/" + m_strProgram + ".conf";
}

int UserSettings::GetInt(const char* key, int defaultValue) const
{
    KeyFile keys;
    if (!g_key_file_load_from_file(keys.file, FilePath().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr))
        return defaultValue;
    GError* error = nullptr;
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
    if (!FileOps::CreateFolderTree(FileOps::ParentOf(path)))
        return false;
    KeyFile keys;
    g_key_file_load_from_file(keys.file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    g_key_file_set_integer(keys.file, kGroup, key, value);
    gsize length = 0;
    gchar* data = g_key_file_to_data(keys.file, &length, nullptr);
    bool written = FileOps::WriteReplacing(path, data, length);
    g_free(data);
    return written;
}
