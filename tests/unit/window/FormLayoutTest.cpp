// The access keys both windows give their buttons.
#include "app/common/FormLayout.h"

#include <gtest/gtest.h>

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
        {"SetUserNameBtn", "Set New User Name", "&Set New User Name"},
        {"ConnectBtn", "Re-Connect", "Re-&Connect"},   // the letter where it first stands
        {"ConnectBtn", "connect", "connect"},          // no such letter: no key
        {"ConnectBtn", "C & C", "&C && C"},            // a literal '&' stays one
        {"OpenConfigBtn", "Open Configuration INI", "Open Configuration INI"},
        {"SaveConfigBtn", "Save & Exit", "Save && Exit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window::layout::withAccessKey(c.name, c.caption), c.marked) << c.name << " " << c.caption;
    // The table's captions are those of the description.
    EXPECT_EQ(window::layout::mainWindow("ConnectBtn").text, "Connect");
    EXPECT_EQ(window::layout::mainWindow("UpdateBtn").text, "Update");
}

}  // namespace
