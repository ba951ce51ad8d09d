// The access keys both windows give their buttons.
#include "app/common/FormLayout.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace {

TEST(FormLayout, ButtonCaptionsGetTheirAccessKeyAndKeepTheirText)
{
    struct Case {
        const char* name;
        const char* caption;
        const char* marked;
    };
    const Case cases[] = {
        {"ConnectBtn", "Connect", "&Connect"},
        {"UpdateBtn", "Update", "&Update"},
        {"SetUserNameBtn", "Set New User Name", "Set &New User Name"},
        {"ConnectBtn", "Re-Connect", "Re-&Connect"},   // the letter where it first stands
        {"ConnectBtn", "connect", "connect"},          // no such letter: no key
        {"ConnectBtn", "C & C", "&C && C"},            // a literal '&' stays one
        {"OpenConfigBtn", "Open Configuration INI", "&Open Configuration INI"},
        {"SaveConfigBtn", "Save Configuration INI", "Sa&ve Configuration INI"},
        {"SaveConfigBtn", "Save & Exit", "Sa&ve && Exit"},
        {"RestoreOrganCB", "Restore Organ Defaults", "Restore Organ Defaults"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::layout::withAccessKey(c.name, c.caption), c.marked) << c.name << " " << c.caption;
    // The table's captions are those of the description.
    EXPECT_EQ(window::layout::mainWindow("ConnectBtn").text, "Connect");
    EXPECT_EQ(window::layout::mainWindow("UpdateBtn").text, "Update");
}

TEST(FormLayout, EveryAccessKeyOfTheWindowIsItsOwn)
{
    // The buttons' keys and the menu bar's (File, Settings) differ.
    std::map<char, std::string> owners{{'f', "File menu"}, {'s', "Settings menu"}};
    for (const auto& control : window::layout::mainWindowControls()) {
        const std::string marked = window::layout::withAccessKey(control.name, control.text);
        for (std::size_t i = 0; i + 1 < marked.size(); ++i) {
            if (marked[i] != '&') continue;
            if (marked[i + 1] == '&') {
                ++i;
                continue;
            }
            const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(marked[i + 1])));
            const auto [it, added] = owners.emplace(key, std::string(control.name));
            EXPECT_TRUE(added) << "Alt+" << key << ": " << it->second << " and " << control.name;
        }
    }
    EXPECT_EQ(owners.size(), 7u);  // File, Settings and the five buttons
}

}  // namespace
