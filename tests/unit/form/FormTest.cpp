// The form model's parts on their own: a field tells its listeners only of
// a real change; the console saves what it shows, CR LF after every line.
#include "form/Console.h"
#include "form/Observable.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(ObservableTest, ListenersHearRealChangesOnly)
{
    form::Observable<std::string> field("Not connected");
    std::vector<std::string> heard;
    // Registering does not report the current value. Of the four set() calls below only two change
    // the field: the first repeats the initial text and the third repeats the second. An empty
    // string is a value like others and is reported.
    field.onChange([&](const std::string& v) { heard.push_back(v); });
    field.set("Not connected");
    field.set("QV7 0815");
    field.set("QV7 0815");
    field.set("");
    EXPECT_EQ(heard, (std::vector<std::string>{"QV7 0815", ""}));
    EXPECT_EQ(field.get(), "");
}

TEST(ConsoleTest, ShowsAndSavesEveryLineWithCrLf)
{
    form::Console console;
    std::vector<std::string> shown;
    int clears = 0;
    console.onLineAdded = [&](const std::string& line) { shown.push_back(line); };
    console.onCleared = [&] { ++clears; };
    console.addLine("gone");
    console.clear();
    console.addLine("Operation succesfull.");
    console.addLine("");
    console.addLine("Orgel \xC3\xA4");
    // clear() empties the console's own text, so "gone" is missing from text() below, while the
    // listener's list still holds it.
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(shown.back(), "Orgel \xC3\xA4");
    EXPECT_EQ(console.text(), "Operation succesfull.\r\n\r\nOrgel \xC3\xA4\r\n");

    const std::filesystem::path file = std::filesystem::path(testing::TempDir()) / "form_console_log.txt";
    console.saveToFile(platform::pathToUtf8(file));
    const std::vector<std::uint8_t> bytes = platform::readFileBytes(platform::pathToUtf8(file), 1024);
    const std::string saved(bytes.begin(), bytes.end());
    // Removed before the checks, so a failed one leaves no file behind.
    std::filesystem::remove(file);
    // The first 21 bytes are the first line itself, so nothing such as a byte order mark precedes
    // it.
    EXPECT_EQ(saved.substr(0, 21), "Operation succesfull.");
    EXPECT_NE(saved.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - 2), "\r\n");
}

}  // namespace
