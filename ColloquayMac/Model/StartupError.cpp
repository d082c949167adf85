/*
 * Moves the explanation into the Error base and keeps problem and detail.
 */
#include "ColloquayMac/Model/StartupError.h"

namespace tov {

StartupError::StartupError(Problem problem, QString explanation, QString detail)
    : Error(std::move(explanation)), m_problem(problem), m_detail(std::move(detail)) {}

} // namespace tov
