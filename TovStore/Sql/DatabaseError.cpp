#include "TovStore/Sql/DatabaseError.h"

namespace tov {

DatabaseError::DatabaseError(int resultCode, QString message, QString sql)
    : Error(std::move(message)), m_resultCode(resultCode), m_sql(std::move(sql)) {}

} // namespace tov
