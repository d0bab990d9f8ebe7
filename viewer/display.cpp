// The menu commands that show documents (V, I) and the graphics switch (G).
#include "door/door.h"
#include "viewer/viewer.h"

namespace {

// The caller's page length holds only while a document is shown; menus never pause.
void pages_on() { door_state.page_length = uint8_t(real_page_length); }
void pages_off() { door_state.page_length = 0; }

void press_any_key(const char* text) {
    color(10);
    s_putv(text, nullptr);
    wait_keypress();
}

}  // namespace

void view_bbs_list() {
    pages_on();
    color(14);
    display_file(list_intro);
    press_any_key("Press any key..");
    color(14);
    display_file(bbs_list);
    press_any_key("Press any key..");
    color(14);
    display_file(end_of_list);
    pages_off();
    press_any_key("Press any key to return to Menu.");
    newline();
}

void instructions() {
    pages_on();
    color(14);
    display_file(doc_filename);
    pages_off();
    newline();
    press_any_key("press any key..");
    newline();
}

void graphics_change() { door_state.graphics = door_state.graphics == 1 ? 0 : 1; }
