#pragma once

class TzfMainForm;

// Ends the program through the main window's normal close when SIGTERM, SIGHUP or SIGINT
// arrives (logging out, shutting down, kill), so a pending change is stored and the
// configuration written; a session manager's request to save stores them without closing.
// The signal only writes into a pipe; the window closes from the event loop. The handlers
// go back to the defaults when the window goes.
void WacheUeberSignale(TzfMainForm* fenster);
