// The colour chooser. No dialog appears: the scripted user answers it. The next script action
// must be a colour answer: `color RRGGBB` sets rgbResult and returns TRUE, `color cancel`
// returns FALSE; any other next action (left in place) or no script counts as Cancel.
#include "user_internal.h"

BOOL ChooseColor(CHOOSECOLOR FAR* cc) {
  if (!cc) return FALSE;
  COLORREF colour = 0;
  bool chosen = false;
  if (!w16::user::TakeColourAnswer(&colour, &chosen) || !chosen) return FALSE;
  cc->rgbResult = colour;
  return TRUE;
}
