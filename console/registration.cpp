#include "console/registration.h"

#include <velmora/master_agent.h>

namespace velmora {

Registration::Registration(const char* context_text, const char* command_text,
                           const char* description_text, const char* syntax_text) {
  if (context_text != nullptr) context = context_text;
  if (command_text != nullptr) command = command_text;
  if (description_text != nullptr) description = description_text;
  if (syntax_text != nullptr) syntax = syntax_text;
}

void Registration::AttributeToModule(const void* callback) {
  module = master->GetActiveSubAgent();
  if (module == nullptr && callback != nullptr) module = master->GetSubAgentAt(callback);
  if (module != nullptr) module_path = CMasterAgent::GetSubAgentPath(*module);
}

}  // namespace velmora
