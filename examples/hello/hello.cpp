// The smallest door on the kit: greets the caller, shows the time left, asks one question.
#include <tolmec/door.hpp>

namespace {

int hello(tolmec::session& door) {
    door.set_colour(tolmec::colour::light_green);
    door.print("Hello, {}!", door.first_name());
    door.write_line();
    door.set_colour(tolmec::colour::grey);
    const bool utf8 = door.caller_charset() == tolmec::charset::utf8;
    // Every charset other than utf8 is shown as CP437.
    door.print("You have {} minutes left on node {}, in {}.", door.minutes_left(), door.node(),
               utf8 ? "UTF-8" : "CP437");
    door.write_line();
    if (door.ask_yes_no("Do you like doors? ", true)) door.write_line("So do we.");
    door.write("What is your favourite BBS? ");
    const std::string bbs = door.read_line(40);
    // Checked before the answer is used: once the caller is gone, the body returns 1 without the
    // closing line or the pause.
    if (!door.online()) return 1;
    // Pressing Enter alone gives an empty string, shown as "None"; the explicit std::string gives
    // both branches one type.
    door.print("{} it is. Press any key...", bbs.empty() ? std::string("None") : bbs);
    door.pause();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return tolmec::run(argc, argv, {"hello", "1.0", "A first door on the Tolmec Door kit."}, hello);
}
