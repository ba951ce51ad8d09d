/*
 * Cuts the user name out of the board's reply and judges whether a written name was stored.
 * nameCutsOfReply lists a candidate name for the closing brackets past the name's start and puts
 * the likeliest first; userNameOfReply takes that one, and judgeUserName compares a name read this
 * way with the one written. nameReplyForm stands apart and trims a whole reply for comparison.
 */
#include "update/UserNameReply.h"

#include "platform/TextCodec.h"
#include "release/UserName.h"

#include <algorithm>

namespace update {
namespace {

// Bytes of UTF-8 characters beyond ASCII pass unchanged, so "É" and "é" stay different.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string nameReplyForm(const std::string& reply)
{
    std::size_t start = 0;
    while (start < reply.size() && static_cast<unsigned char>(reply[start]) <= 32) ++start;
    std::string text = reply.substr(start);
    // Searched from the end because the name may hold "]"; a closing " [OK]" therefore stays in
    // the form.
    const auto last = text.rfind(']');
    if (last != std::string::npos) return text.substr(0, last + 1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
    return text;
}

namespace {

// What may follow the "]" that ends the name: bracketed groups after
// blanks (" [OK]"), then a tail without "]" (a counter, a time).
bool followsAName(const std::string& rest)
{
    std::size_t i = 0;
    for (;;) {
        std::size_t j = i;
        while (j < rest.size() && rest[j] == ' ') ++j;
        if (j < rest.size() && rest[j] == '[' && j > i) {
            const auto close = rest.find(']', j);
            if (close == std::string::npos) return true;  // an open group runs to the end
            // A "[" inside the group rules the cut out; with none, find gives npos, which is never
            // below close.
            if (rest.find('[', j + 1) < close) return false;
            i = close + 1;
            continue;
        }
        return rest.find(']', i) == std::string::npos;
    }
}

}  // namespace

std::vector<std::string> nameCutsOfReply(const std::string& replyUtf8)
{
    std::string r = platform::utf8ToCp1252(replyUtf8);
    if (!r.empty() && r.back() == '\r') r.pop_back();
    // In "9990=1 [User = Bob]" the bracket is at index 7, so the name starts at 15.
    const auto open = r.find('[');
    // 1-based: the name starts at "[" + 8, the first character is "[" + 1.
    const std::size_t start = open == std::string::npos ? 7 : open + 8;
    std::vector<std::string> cuts;
    std::size_t preferred = std::string::npos;
    for (std::size_t at = r.find(']', start); at != std::string::npos; at = r.find(']', at + 1)) {
        // For "[User = a]b] [OK]" the cut "a" fails because "b] [OK]" follows, and "a]b" is
        // preferred.
        if (preferred == std::string::npos && followsAName(r.substr(at + 1))) preferred = cuts.size();
        cuts.push_back(platform::cp1252ToUtf8(r.substr(start, at - start)));
    }
    // A reply that ends before start gives an empty name, since substr would throw there.
    if (cuts.empty()) {
        // No "]": up to the end of the reply, its CR left out.
        cuts.push_back(start < r.size() ? platform::cp1252ToUtf8(r.substr(start)) : std::string());
        return cuts;
    }
    if (preferred == std::string::npos) preferred = cuts.size() - 1;
    std::rotate(cuts.begin(), cuts.begin() + static_cast<long>(preferred), cuts.begin() + static_cast<long>(preferred) + 1);
    return cuts;
}

std::string userNameOfReply(const std::string& reply)
{
    const std::vector<std::string> cuts = nameCutsOfReply(reply);
    return cuts.empty() ? std::string() : cuts.front();
}

NameVerdict judgeUserName(const std::string& written, const std::string& readBack)
{
    const release::NameReadBack plain = release::compareUserName(written, readBack);
    if (plain == release::NameReadBack::Same) return NameVerdict::Same;
    if (plain == release::NameReadBack::CutAtCapacity) return NameVerdict::Normalised;
    const std::string w = lowerAscii(release::withoutNamePadding(written));
    const std::string r = lowerAscii(release::withoutNamePadding(readBack));
    // An empty r would match as a beginning of any name, so it is excluded and counts as
    // Different. "Kitchen" read back as "KITCH" passes as "kitch".
    if (!r.empty() && w.compare(0, r.size(), r) == 0) return NameVerdict::Normalised;
    return NameVerdict::Different;
}

}  // namespace update
