// The status rows' application name, which the viewer defines for itself; in the kit it
// is the door's, set as the session opens. Only the library carries this.
const char* progname = "";
