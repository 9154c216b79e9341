#pragma once
// Notes: Markdown or plain text files of the My folder, saved whole as the user types, new ones
// in its Notes folder. Safe from any thread: two saves of one note at once each write a whole
// version, and the later one stays.
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "http/http_types.hpp"

namespace vt::server::notes {

// A note's name as the page typed it, made safe as a file name: no < > : " / \ | ? * or control
// characters, no white space at the ends, no leading dots (a dotted file would never be
// listed), no trailing dots or spaces, at most 120 characters, and "Note " before a name
// that Windows reserves (CON, PRN, AUX, NUL, COM1, LPT1, ...). May be empty.
std::string clean_note_name(std::string_view name);

// Saves a note request {text, name?, id?, done?} and returns the answer: 200 {ok, id} with
// the note's document id (new after a rename), or the refusal. Throws when `request` is not
// an object.
Answer note_save(const Json& request);

// POST /qvl/local/note.
Result post_note(Request& request, Responder& out);

}  // namespace vt::server::notes
