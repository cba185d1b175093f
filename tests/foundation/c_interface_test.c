/* What a module written in C does with the public headers, against the built library. */

#include <stdio.h>
#include <string.h>

#include <velmora/velmora.h>

static int OnTimer(unsigned id, unsigned due, void* user) { return user == NULL && id != due; }

int main(void) {
  KW_DATETIME_T moment;
  KW_VARBIND_T vb;
  char line[80];

  KWDateTimeSet(&moment, 2024, 3, 5, 14, 30, 15, 7, 0);
  KWVarBindInit(&vb);
  KWObjidSetStr(&vb.oid, "1.3.6.1.2.1.25.1.2.0");
  KWVarBindSetType(&vb, KW_ASN_OCTETSTRING);
  KWDateTimeToOctetString(&moment, &vb.value.value.string);
  KWVarBindSprintX(&vb, line, sizeof line, KW_SPRINT_HEX);
  KWVarBindFree(&vb);
  puts(line);

  /* Without an agent, neither of these has anywhere to go. */
  KWLog(KW_LOG_DEBUG, "%s", line);
  if (KWTimerAddDebug(OnTimer, 100, NULL, __FILE__, __func__, __LINE__) != 0) return 1;

  return strcmp(line, ".1.3.6.1.2.1.25.1.2.0 x \"07 e8 03 05 0e 1e 0f 07\"") != 0;
}
