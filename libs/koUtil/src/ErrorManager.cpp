/*
 * Counts each added error, then signals listeners, who already see the new count, then logs.
 */
#include <koUtil/ErrorManager.h>

namespace Ko {

void ErrorManager::add(const Error& error) {
    ++num;
    SigAddData data(error);
    sigAdd.emit(data);
    error.log(log, LogLevelError);
}

void ErrorManager::clear() {
    num = 0;
    SigVoidData data;
    sigClear.emit(data);
}

} // namespace Ko
