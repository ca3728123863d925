#include "intake_tab/intake_tab_state.h"

#include <stdexcept>

QCoro::Task<> IntakeTabState::submitOrder(bool)
{
    throw std::logic_error("order submission not ready");
    co_return;
}
