// Message dialogs: modal, with a fixed title and one plain text.
#pragma once

struct VelWindowStack;

// Shows the text in a dialog titled "Error" and returns once it is closed; a
// null stack shows it without a parent.
void vel_message_show_error(VelWindowStack* stack, const char* text);
