// Decoding recorded key events into scanned codes, with real keyboard layouts.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "keyhook/CScanDecoder.h"

namespace {

// X key codes (evdev codes + 8) of the keys the cases type.
constexpr uint32_t kShift = 50, kReturn = 36, kKpEnter = 104, kKpDecimal = 91, kKey4 = 13, kBracketRight = 35,
                   kKeyY = 29, kKeyZ = 52, kBracketLeft = 34;
// Indexed by the digit itself, so Digits can look a key up with c - '0'; kKeypad holds the keypad
// keys in the same digit order.
constexpr uint32_t kDigit[10] = {19, 10, 11, 12, 13, 14, 15, 16, 17, 18};
constexpr uint32_t kKeypad[10] = {90, 87, 88, 89, 83, 84, 85, 79, 80, 81};

// One key press or release as the decoder receives it, with the input device it came from and the
// display's time stamp.
struct Event
{
    uint32_t key;
    bool pressed;
    // Every case that does not go through On types on this device, so its keys all feed one code.
    int device = 2;
    // Stays 0 unless Paced sets it, so unpaced cases hand the decoder the same time for every
    // event.
    uint32_t timeMs = 0;
};
using Events = std::vector<Event>;

Events Tap(uint32_t key)
{
    return {{key, true}, {key, false}};
}
Events Shifted(uint32_t key)
{
    return {{kShift, true}, {key, true}, {key, false}, {kShift, false}};
}
// The string must hold only '0' to '9', since each character indexes keys directly; an empty
// string gives no events.
Events Digits(const std::string& digits, const uint32_t (&keys)[10])
{
    Events events;
    for (char c : digits)
        for (auto e : Tap(keys[c - '0']))
            events.push_back(e);
    return events;
}
// The events as typed on another input device.
Events On(int device, Events events)
{
    for (Event& e : events)
        e.device = device;
    return events;
}
// The events with their presses stepMs apart from startMs on (a release at its press's time).
Events Paced(Events events, uint32_t stepMs, uint32_t startMs = 1000)
{
    // Starts one step early so that the first press lands exactly on startMs; the unsigned sum is
    // left to wrap.
    uint32_t time = startMs - stepMs;
    // With startMs 0xfffffff0 and 5 ms, the five presses of "1234" and Enter fall on 0xfffffff0,
    // 0xfffffff5, 0xfffffffa, 0xffffffff and then 4, which is what the clock-wrap case relies on.
    for (Event& e : events)
        e.timeMs = e.pressed ? (time += stepMs) : time;
    return events;
}
// b's events gapMs after a's last, in b's own pace.
Events Then(Events a, uint32_t gapMs, Events b)
{
    // Chosen so b's first event lands gapMs after a's last; for the slow gap inside, 1005 + 31 -
    // 1000 gives 36, so "3" lands at 1036, 31 ms after "2", while b's own 30 ms steps stay at the
    // limit.
    uint32_t shift = a.back().timeMs + gapMs - b.front().timeMs;
    // Each event of b keeps its key, direction and device; only its time moves.
    for (Event& e : b)
        a.push_back({e.key, e.pressed, e.device, e.timeMs + shift});
    return a;
}
// Joins two event lists with their times untouched, so Paced applied after + paces the whole list
// as one.
Events operator+(Events a, const Events& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ScanDecoder, DecodesWithTheLayoutAndShiftState)
{
    struct Case
    {
        const char* what;
        const char* layout;
        Events events;
        // Each expected code keeps the line break the decoder appends, "\r\n", whichever Enter key
        // ended it.
        std::vector<std::string> codes;
        // Set as the locked layout of the state below, so 1 picks the second layout of "us,de".
        xkb_layout_index_t group = 0; // the display's active layout
        const char* locked = nullptr; // a modifier the display has locked
        uint32_t maxKeyGapMs = 0;     // the burst rule; 0 and 1: none
        // Read only when maxKeyGapMs is nonzero, since SetBurst is called only then.
        size_t minLength = 1;
    } cases[] = {
        {"repeated digits", "us", Digits("02422288", kDigit) + Tap(kReturn), {"02422288\r\n"}},
        {"Shift+4", "us", Shifted(kKey4) + Tap(kReturn), {"$\r\n"}},
        {"Shift+]", "us", Tap(kBracketRight) + Shifted(kBracketRight) + Tap(kReturn), {"]}\r\n"}},
        {"keypad digits and keypad Enter", "us", Digits("0123456789", kKeypad) + Tap(kKpEnter), {"0123456789\r\n"}},
        {"German: Y and Z swap", "de", Tap(kKeyY) + Tap(kKeyZ) + Shifted(kKeyZ) + Tap(kReturn), {"zyY\r\n"}},
        {"German: Shift+4", "de", Shifted(kKey4) + Tap(kReturn), {"$\r\n"}},
        {"us,de with German active", "us,de", Tap(kKeyY) + Tap(kKeyZ) + Shifted(kKeyZ) + Tap(kReturn), {"zyY\r\n"}, 1},
        {"Caps Lock on", "us", Tap(kKeyY) + Shifted(kKeyZ) + Tap(kReturn), {"Yz\r\n"}, 0, XKB_MOD_NAME_CAPS},
        {"keypad decimal point, Num Lock off", "us",
         Digits("1", kKeypad) + Tap(kKpDecimal) + Digits("1", kKeypad) + Tap(kKpEnter), {"1.1\r\n"}},
        {"two codes in a row", "us", Digits("12", kDigit) + Tap(kReturn) + Digits("3", kDigit) + Tap(kReturn),
         {"12\r\n", "3\r\n"}},
        {"Enter alone is never a code", "us", Tap(kReturn) + Tap(kKpEnter), {}},
        {"no Enter, no code", "us", Digits("999", kDigit), {}},
        {"two keyboards at once: each code of one device's keys", "us",
         On(8, Digits("12", kDigit)) + Tap(kKeyY) + On(8, Digits("3", kDigit)) + Tap(kKeyZ) + On(8, Tap(kReturn)) +
             Tap(kReturn),
         {"123\r\n", "yz\r\n"}},
        // Scanners type codes in bursts (here: at most 30 ms between keys, 3 characters or more).
        {"5 ms per key", "us", Paced(Digits("123", kDigit) + Tap(kReturn), 5), {"123\r\n"}, 0, nullptr, 30, 3},
        {"120 ms per key", "us", Paced(Digits("12345", kDigit) + Tap(kReturn), 120), {}, 0, nullptr, 30, 3},
        {"a slow gap before Enter", "us", Then(Paced(Digits("12345", kDigit), 5), 200, Paced(Tap(kReturn), 5)), {},
         0, nullptr, 30, 3},
        {"a slow gap inside: the keys before it are dropped", "us",
         Then(Paced(Digits("12", kDigit), 5), 31, Paced(Digits("345", kDigit) + Tap(kReturn), 30)), {"345\r\n"}, 0,
         nullptr, 30, 3},
        {"two characters", "us", Paced(Digits("12", kDigit) + Tap(kReturn), 5), {}, 0, nullptr, 30, 3},
        {"two characters of two bytes each", "de", Paced(Tap(kBracketLeft) + Tap(kBracketLeft) + Tap(kReturn), 5), {},
         0, nullptr, 30, 3},
        {"three characters, line breaks not counted", "de",
         Paced(Tap(kBracketLeft) + Tap(kBracketLeft) + Tap(kKeyY) + Tap(kReturn), 5), {"üüz\r\n"}, 0, nullptr, 30, 3},
        {"the display's clock wraps during a code", "us",
         Paced(Digits("1234", kDigit) + Tap(kReturn), 5, 0xfffffff0u), {"1234\r\n"}, 0, nullptr, 30, 3},
    };
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(context, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keymap from the evdev rules and pc105 model with the case's layout list and no variant
        // or options.
        xkb_rule_names names{"evdev", "pc105", c.layout, "", ""};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(keymap, nullptr);
        xkb_state* state = nullptr;
        // A state is built only when the case needs a layout group or a lock; otherwise the
        // decoder is handed a null state.
        if (c.group != 0 || c.locked) {
            state = xkb_state_new(keymap);
            // A modifier mask has one bit per modifier index, so the named modifier's index
            // becomes its bit.
            xkb_mod_mask_t locked = c.locked ? 1u << xkb_keymap_mod_get_index(keymap, c.locked) : 0;
            // The group goes in as the locked layout, beside the locked modifiers; nothing is
            // pressed or latched.
            xkb_state_update_mask(state, 0, 0, locked, 0, 0, c.group);
        }
        std::vector<std::string> codes;
        {
            CScanDecoder decoder(keymap, state);
            if (c.maxKeyGapMs != 0)
                decoder.SetBurst(c.maxKeyGapMs, c.minLength);
            for (const Event& e : c.events) {
                std::string code;
                // Key returns true only for the event that completes a code, and then fills code
                // with it.
                if (decoder.Key(e.key, e.pressed, e.timeMs, e.device, code))
                    codes.push_back(code);
            }
        }
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        EXPECT_EQ(codes, c.codes);
    }
    xkb_context_unref(context);
}

} // namespace
