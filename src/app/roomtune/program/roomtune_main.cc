// The layout program's entry: the GUI framework reads the command line,
// creates the one roomtune::Application and runs its start-up.

#include "app/roomtune/application.h"

wxIMPLEMENT_APP(roomtune::Application);
