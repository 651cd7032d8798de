// Where the program, running in the page's worker, lets the page in: the
// worker's messages (the listener's keys, the audio output's progress)
// arrive only while the program waits, and it waits where it does on DOS,
// in its key loop and in a pause (see web/page_link.cpp).
#pragma once

// At every key poll: passes the program's state to the page now and then,
// and waits while the live sound is far enough ahead of the listener.
void page_poll();

// Waits `milliseconds` of the wall clock, letting the page in meanwhile.
void page_sleep(int milliseconds);
