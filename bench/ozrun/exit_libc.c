/* An exit-only program built on the host C library and linked as ozrun is:
 * its run time is what the C library's own start-up costs before any of
 * ozrun's code runs, the floor under ozrun's start-up. */
int main(void) { return 0; }
