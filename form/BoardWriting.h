// Marks a stretch in which the board's flash or EEPROM is being written
// (FormModel::boardWriting): on while the object lives, back to what it was
// afterwards, however the stretch ends. Window thread only.
#pragma once

#include "form/FormModel.h"

#include <string_view>

namespace form {

// What the front ends tell the user while the board is written.
inline constexpr std::string_view kBoardWritingNotice = "Do not switch QV7 off or unplug the cable";

class BoardWriting {
public:
    explicit BoardWriting(FormModel& form) : form_(form), before_(form.boardWriting.get())
    {
        form_.boardWriting.set(true);
    }
    ~BoardWriting() { form_.boardWriting.set(before_); }
    BoardWriting(const BoardWriting&) = delete;
    BoardWriting& operator=(const BoardWriting&) = delete;

private:
    FormModel& form_;
    bool before_;
};

}  // namespace form
