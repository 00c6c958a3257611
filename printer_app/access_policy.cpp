// SPDX-License-Identifier: Apache-2.0
#include "access_policy.h"

namespace kpa {

bool IsOpenOperation(ipp_op_t op) {
  switch (op) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_PRINTER_SUPPORTED_VALUES:
    case IPP_OP_IDENTIFY_PRINTER:
    case IPP_OP_CUPS_GET_DEFAULT:
    case IPP_OP_CUPS_GET_PRINTERS:
    case IPP_OP_GET_PRINTERS:
    case IPP_OP_GET_SYSTEM_ATTRIBUTES:
    case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
    case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
    case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
    case IPP_OP_GET_SUBSCRIPTIONS:
    case IPP_OP_GET_NOTIFICATIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
      return true;
    default:
      return false;
  }
}

bool IppRequestAllowed(ipp_op_t op, const RequestFacts &facts) {
  if (facts.local || facts.authConfigured) return true;
  if (IsOpenOperation(op)) return true;
  // The document of a job made by Create-Job follows from the same address and user. Without
  // authentication the name is only claimed, so it opens nothing more: a cancel or a hold of
  // a job from another address needs authentication.
  if (op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_CLOSE_JOB)
    return facts.hasJob && facts.jobFromThisAddress && !facts.jobOwner.empty() &&
           facts.requestingUser == facts.jobOwner;
  return false;
}

bool WebChangeAllowed(const RequestFacts &facts) {
  return facts.local || facts.authConfigured;
}

}  // namespace kpa
