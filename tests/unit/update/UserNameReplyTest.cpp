// The user name in the board's 9990 reply: the form replies are compared
// in, the cuts a name may be read with, and how a name read back is judged.
#include "update/UserNameReply.h"

#include <gtest/gtest.h>

namespace {

// The first cut is the one userNameOfReply() must give. In "[User = Nave] [OK]" what follows
// "Nave" is a bracketed part the reply may add itself, so "Nave" leads and the longer reading
// comes second. In "A]b[c]" the text after "A" is no such part, so "A]b[c" leads.
TEST(UserNameReply, CutsPutTheOneAfterWhichOnlyTheReplysOwnPartsFollowFirst)
{
    struct Case {
        const char* reply;
        std::vector<std::string> cuts;
    } cases[] = {
        {"9990=1 [User = Organ]\r", {"Organ"}},
        {"9990=1 [User = Nave] [OK]\r", {"Nave", "Nave] [OK"}},
        {"9990=1 [User = Nave] t=12\r", {"Nave"}},
        {"9990=1 [User = A]b[c]\r", {"A]b[c", "A"}},
        {"9990=1 [User = Organ [west]]\r", {"Organ [west]", "Organ [west"}},
        {"9990=1 [User = Organ [west]] [OK]\r", {"Organ [west]", "Organ [west", "Organ [west]] [OK"}},
        {"9990=0 [USER = Fred\r", {"Fred"}},  // no "]": up to the CR
        {"9990=1 [User = \r", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(update::nameCutsOfReply(c.reply), c.cuts);
        EXPECT_EQ(update::userNameOfReply(c.reply), c.cuts.front());
    }
}

TEST(UserNameReply, RepliesAreComparedUpToTheirLastBracket)
{
    // A leading line feed goes, and so does what follows the last "]", here " t=12" and the CR.
    EXPECT_EQ(update::nameReplyForm("\n9990=1 [User = Nave] t=12\r"), "9990=1 [User = Nave]");
    EXPECT_EQ(update::nameReplyForm("9990=1 [User = Nave] [OK]\r"), "9990=1 [User = Nave] [OK]");
    // Without a "]" there is no bracket to cut at, so just the trailing blanks and line ends are
    // dropped.
    EXPECT_EQ(update::nameReplyForm("9990=0 [USER = Fred  \r\n"), "9990=0 [USER = Fred");
}

TEST(UserNameReply, ABoardMayKeepANameItsOwnWay)
{
    using update::NameVerdict;
    // Normalised covers a read-back name that is a beginning of the written one, letter case
    // aside: "ST. ANNA" is both shortened and in capitals. An empty name is also a beginning but
    // counts as Different, as does one longer than what was written.
    struct Case {
        const char* written;
        const char* readBack;
        NameVerdict verdict;
    } cases[] = {
        {"St. Anna", "St. Anna", NameVerdict::Same},
        {"St. Anna", "St. Anna   ", NameVerdict::Same},  // padding
        {"St. Anna Kirche", "St. Anna Ki", NameVerdict::Normalised},  // its capacity
        {"St. Anna Kirche", "ST. ANNA KIRCHE", NameVerdict::Normalised},
        {"St. Anna Kirche", "ST. ANNA", NameVerdict::Normalised},
        {"St. Anna Kirche", "Organist", NameVerdict::Different},
        {"St. Anna Kirche", "", NameVerdict::Different},
        {"St. Anna", "St. Anna Kirche", NameVerdict::Different},
    };
    for (const Case& c : cases) EXPECT_EQ(update::judgeUserName(c.written, c.readBack), c.verdict) << c.readBack;
}

}  // namespace
