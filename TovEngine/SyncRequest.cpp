/*
 * Builds an option's id from its rule, ignoring label and defaultOn.
 */
#include "TovEngine/SyncRequest.h"

namespace tov {

QString SyncRuleOption::id() const { return rule.variant + u'→' + rule.target; }

} // namespace tov
