#pragma once
// Print data of one laundry order as GET /orders/{id}/print-data answers it: a member-card
// order with a one-off discount, an adjusted line with priced flaws and accessories, shelves,
// a brand and a coupon line; part of it paid in cash (the card gave 50 of the 98.50 paid).

#include "core/json.h"

namespace receipts_test {

inline Json samplePrintData()
{
    return Json::parse(R"json({
      "shop": {"name": "霁禾洗衣 滨江店", "contact_phone": "0571-8888666", "print_brand_info": true,
               "disclaimer": "衣物请于30天内领取"},
      "order": {
        "order_number": "2024050112345", "client_name": "王芳", "client_phone": "13812345678",
        "created_at": "2024-05-01 10:20:30", "est_clean_at": "2024-05-03 18:00:00",
        "card_type": "储值卡", "card_number": "VIP0001", "card_name": "金卡",
        "payment_type": "会员卡", "is_credit": false, "total_price": 120.5,
        "total_adjust_price": 118, "total_amount_paid": 98.5, "once_discount_amount": 10,
        "operator_name": "小李", "remark": "加急",
        "order_line": [
          {"product_name": "羊毛大衣", "color": [{"name": "黑色"}], "details": "破洞、起球",
           "parts": "腰带", "effects": "", "remark": "品牌:ABC，袖口脱线", "quantity": 1,
           "original_price": 80, "price": 80, "adjusted_price": 70, "amount_paid": 65.5,
           "surcharges": [{"type": "细节", "name": "破洞", "price": 5}, {"type": "配饰", "name": "腰带", "price": 0}],
           "surcharge_total": 5, "shelf_names": ["A-01", "A-01", "A-02"], "eta": "2024-05-02 18:00:00"},
          {"product_name": "衬衫", "color": "白色", "quantity": 2, "original_price": 20, "adjusted_price": 20,
           "amount_paid": 33, "shelves": [{"name": "B-07"}]},
          {"product_name": "优惠券抵扣", "remark": "券码ABCDE123", "quantity": 1, "price": 0, "amount_paid": 0,
           "is_virtual": true}
        ]
      },
      "total_quantity": 0,
      "total_original_price": 120,
      "card_balance_info": {"before": 451.5, "after": 401.5, "use_funds": -50},
      "current_brand": {"name": "霁禾洗衣", "domain": "jihe.example", "tel": "400-800-1234", "slogan": "洁净如新"}
    })json");
}

} // namespace receipts_test
