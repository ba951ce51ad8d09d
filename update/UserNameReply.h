// The user name as the board's reply to query 9990 carries it,
// "9990=1 [User = <name>]": the forms of that reply that are compared, the
// cuts a name may be read with, and how a name read back is judged.
// Texts are UTF-8; the cutting runs on the board's own 8-bit characters.
#pragma once

#include <string>
#include <vector>

namespace update {

// The reply as it is compared: without the blanks and control characters
// before it, and up to its last "]" (anything after it is a tail that may
// change from one reply to the next); without a "]", without the blanks and
// control characters at its end.
std::string nameReplyForm(const std::string& reply);

// The names a reply may carry: from the 8th character after its first "["
// up to one of the "]" after that (a name may hold "]"), or up to its end
// (the CR left out) when there is none. The first is the cut after which
// only what follows a name stands (bracketed groups after blanks, " [OK]",
// then a tail without "]"), else the last; the others follow in order.
std::vector<std::string> nameCutsOfReply(const std::string& reply);

// The name as the readout shows it: the first of nameCutsOfReply.
std::string userNameOfReply(const std::string& reply);

enum class NameVerdict {
    Same,        // the board holds the name (padding aside)
    Normalised,  // the board keeps it its own way: other letter case, or only its beginning
    Different,   // the name was not stored
};

// How `readBack` (the name cut from the reply after the write) compares with
// the name written.
NameVerdict judgeUserName(const std::string& written, const std::string& readBack);

}  // namespace update
