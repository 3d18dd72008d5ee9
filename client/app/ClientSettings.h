#pragma once
#include <string>

// The client's settings: section "info" of "config.ini" beside the program, read once when
// the main frame is made. A missing file, section or key gives the default (empty text,
// 0, or the value given below); texts are cut to 259 bytes; isaccepteol is read as a decimal integer (0 when the value
// does not start with a number). The client never writes the file. Any thread.
class ClientSettings
{
public:
    std::string m_strMainWebAddress;
    std::string m_strTitle;
    int m_nAcceptEol = 0;
    // The advertisement page, whose new-window requests open tabs; empty: no page does.
    std::string m_strAdvertisementWebAddress;
    // The input device whose keys the barcode capture takes (its name as the X server lists
    // it); empty: every keyboard.
    std::string m_strScannerDevice;
    // What makes keys a scanned code (CVelKeyHook::SetScanTiming): at most this many ms
    // between its keys, and at least this many characters. Read as decimal integers.
    int m_nScanMaxKeyGapMs = 30;
    int m_nScanMinLength = 3;

    static ClientSettings Read(const std::string& path);
    // The program folder's "config.ini".
    static std::string DefaultPath();
};
