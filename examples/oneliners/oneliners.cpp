// One-liners: a wall every node shares. The caller reads the newest lines and may add one.
#include "oneliners.h"

#include "wall.h"

using tolmec::colour;

namespace {

// A single byte, so 78 of them make a rule of 78 columns in CP437.
constexpr char rule = '\xC4';  // CP437's horizontal line

void show_wall(tolmec::session& door) {
    door.clear_screen();
    door.set_colour(colour::yellow);
    door.write_line("  One-liners: what the callers of this board have to say");
    door.set_colour(colour::brown);
    door.write_line(std::string(78, rule));
    // Another node adding its line holds the wall a moment; past the kit's wait it is busy,
    // which is not the same as empty.
    const tolmec::read_result wall = door.files().load(wall_file);
    const auto lines = last_lines(wall.bytes, wall_shown);
    const auto note = [&](std::string_view text) {
        door.set_colour(colour::grey);
        door.write_line(text);
    };
    if (wall.status == tolmec::file_status::busy) note("  The wall is busy just now: another node is writing on it.");
    else if (wall.status == tolmec::file_status::failed) note("  The wall cannot be read just now.");
    else if (lines.empty()) note("  The wall is empty: be the first.");
    for (const wall_line& l : lines) {
        door.set_colour(colour::light_cyan);
        door.print("{:<20} ", l.name.substr(0, 20));
        door.set_colour(colour::green);
        door.print("{:<10} ", l.date);
        door.set_colour(colour::white);
        door.write_line(l.text);
    }
    door.set_colour(colour::brown);
    door.write_line(std::string(78, rule));
}

void refuse(tolmec::session& door, std::string_view why) {
    door.set_colour(colour::light_red);
    door.write_line(why);
}

void add_line(tolmec::session& door) {
    door.set_colour(colour::light_green);
    door.print("Your line, {} characters at most:", wall_text_limit);
    door.write_line();
    door.set_colour(colour::white);
    door.write("> ");
    const std::string text = door.read_line(wall_text_limit);
    if (!door.online()) return;
    if (text.empty()) return refuse(door, "Nothing added.");
    if (!acceptable(text)) return refuse(door, "Control characters do not go on the wall: nothing added.");
    // name() is printable: a name from the drop file never carries a control byte onto the wall.
    const tolmec::file_status added = door.files().lock(wall_file).append(stored({door.name(), door.date(), text}));
    if (added == tolmec::file_status::busy) return refuse(door, "The wall is busy just now: nothing added.");
    if (added != tolmec::file_status::ok) return refuse(door, "The wall cannot be written just now: nothing added.");
    show_wall(door);
}

}  // namespace

int oneliners(tolmec::session& door) {
    door.set_status_text("One-liners");
    door.on_time_warning(2);
    show_wall(door);
    door.set_colour(colour::yellow);
    if (door.ask_yes_no("Add a line of your own? ", false)) add_line(door);
    // add_line returns in the same way after a success, a refusal or a hang-up, so the line is
    // checked again here.
    if (!door.online()) return 1;
    door.set_colour(colour::grey);
    door.write("Press any key to return to the board...");
    door.pause();
    door.write_line();
    return 0;
}
