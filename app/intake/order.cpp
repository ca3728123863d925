/*
 * Maps orders, their lines and their images between JSON and plain records. Each record has one
 * table that ties a JSON key to a member and to a way of reading it. fromJson and toJson both hand
 * that same table to json_record, so a key is described in one place for both directions. Images
 * have their own list reader, which the line table names and which calls back into
 * OrderImage::fromJson.
 */
#include "intake/order.h"

#include "core/json_record.h"

namespace {

using namespace json_record;

// sort_order is not marked required and its member is a plain int, so once read, a missing value
// cannot be told from the member's default.
const Table<OrderImage> orderImageTable{"order image", raiseReadError, {
    text("id", &OrderImage::id, required),
    text("url", &OrderImage::url, required),
    integer("sort_order", &OrderImage::sortOrder),
}};

// Entries marked required fill plain members, while the ordinary text and real entries without the
// mark fill optional ones. Change the mark and the member's type together, or absence can no
// longer be represented.
const Table<OrderLine> orderLineTable{"order line", raiseReadError, {
    text("id", &OrderLine::id, required),
    text("order_number", &OrderLine::orderNumber),
    text("order_id", &OrderLine::orderId, required),
    text("product_id", &OrderLine::productId, required),
    text("product_name", &OrderLine::productName, required),
    real("price", &OrderLine::price, required),
    real("discount", &OrderLine::discount, required),
    real("amount_paid", &OrderLine::amountPaid, required),
    integer("quantity", &OrderLine::quantity, required),
    text("color", &OrderLine::color),
    text("details", &OrderLine::details),
    text("remark", &OrderLine::remark),
    real("adjust_price", &OrderLine::adjustPrice),
    text("unit", &OrderLine::unit, required),
    real("total_price", &OrderLine::totalPrice, required),
    lenientFlag("is_fixed_price", &OrderLine::isFixedPrice),
    lenientFlag("is_virtual", &OrderLine::isVirtual),
    text("effects", &OrderLine::effects),
    text("parts", &OrderLine::parts),
    text("created_at", &OrderLine::createdAt, required),
    text("updated_at", &OrderLine::updatedAt),
    text("picked_at", &OrderLine::pickedAt),
    text("status", &OrderLine::status, required),
    text("service_status", &OrderLine::serviceStatus),
    records("order_images", &OrderLine::orderImages, orderImagesFromJson),
    list("shelves", &OrderLine::shelves),
    list("shelf_items", &OrderLine::shelfItems),
    text("shelf_no", &OrderLine::shelfNo),
}};

// The three totals are required and strict, while the other amounts are lenient and held in plain
// doubles that start at 0. has_password fills an optional bool, so unknown stays distinct from
// false; the two lenient flags have no such third state.
const Table<Order> orderTable{"order", raiseReadError, {
    text("id", &Order::id, required),
    text("order_number", &Order::orderNumber),
    text("operator_id", &Order::operatorId, required),
    text("operator_name", &Order::operatorName, required),
    text("shop_id", &Order::shopId, required),
    text("shop_name", &Order::shopName),
    text("issuer_shop_id", &Order::issuerShopId),
    text("issuer_shop_name", &Order::issuerShopName),
    text("client_id", &Order::clientId),
    text("client_name", &Order::clientName),
    text("client_phone", &Order::clientPhone),
    text("payment_type", &Order::paymentType),
    text("card_id", &Order::cardId),
    text("card_number", &Order::cardNumber),
    text("remark", &Order::remark),
    real("total_price", &Order::totalPrice, required),
    real("total_discount", &Order::totalDiscount, required),
    real("total_amount_paid", &Order::totalAmountPaid, required),
    lenientReal("once_discount_amount", &Order::onceDiscountAmount),
    lenientReal("campaign_discount", &Order::campaignDiscount),
    lenientReal("pickup_adjustment_amount", &Order::pickupAdjustmentAmount),
    text("created_at", &Order::createdAt, required),
    text("updated_at", &Order::updatedAt),
    text("finished_at", &Order::finishedAt),
    records("order_lines", &Order::orderLines, objectElements),
    text("status", &Order::status, required),
    flag("has_password", &Order::hasPassword),
    lenientFlag("is_cross_shop", &Order::isCrossShop),
    lenientFlag("is_credit", &Order::isCredit),
    lenientReal("credit_amount", &Order::creditAmount),
    text("credit_settle_at", &Order::creditSettleAt),
    texts("tags", &Order::tags),
}};

} // namespace

OrderImage OrderImage::fromJson(const Json &json)
{
    return json_record::read(orderImageTable, json);
}

Json OrderImage::toJson() const
{
    return json_record::write(orderImageTable, *this);
}

std::optional<std::vector<OrderImage>> orderImagesFromJson(const Json &value)
{
    // None and an empty list stay distinct: null or a text gives none, [] gives a list without
    // images.
    if (!value.is_array())
        return std::nullopt;
    std::vector<OrderImage> images;
    for (const Json &element : value) {
        // A list of one valid image object and the number 5 gives one image. The received order is
        // kept; sort_order is not used to sort here.
        if (element.is_object())
            images.push_back(OrderImage::fromJson(element));
    }
    return images;
}

OrderLine OrderLine::fromJson(const Json &json)
{
    return json_record::read(orderLineTable, json);
}

Json OrderLine::toJson() const
{
    // Writing goes through the table used for reading, so a member without an entry there would be
    // lost on a round trip.
    return json_record::write(orderLineTable, *this);
}

Order Order::fromJson(const Json &json)
{
    return json_record::read(orderTable, json);
}

Json Order::toJson() const
{
    return json_record::write(orderTable, *this);
}
