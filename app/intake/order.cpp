#include "intake/order.h"

#include "core/lenient_json.h"

namespace {

Json text(const QString &s)
{
    return s.toStdString();
}

} // namespace

OrderImage OrderImage::fromJson(const Json &json)
{
    requireObject(json, "order image");
    OrderImage image;
    image.id = readText(json, "id");
    image.url = readText(json, "url");
    image.sortOrder = readOptInteger(json, "sort_order").value_or(0);
    return image;
}

Json OrderImage::toJson() const
{
    Json j = Json::object();
    j["id"] = text(id);
    j["url"] = text(url);
    j["sort_order"] = sortOrder;
    return j;
}

std::optional<std::vector<OrderImage>> orderImagesFromJson(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<OrderImage> images;
    for (const Json &element : value) {
        if (element.is_object())
            images.push_back(OrderImage::fromJson(element));
    }
    return images;
}

OrderLine OrderLine::fromJson(const Json &json)
{
    requireObject(json, "order line");
    OrderLine l;
    l.id = readText(json, "id");
    l.orderNumber = readOptText(json, "order_number");
    l.orderId = readText(json, "order_id");
    l.productId = readText(json, "product_id");
    l.productName = readText(json, "product_name");
    l.price = readNumber(json, "price");
    l.discount = readNumber(json, "discount");
    l.amountPaid = readNumber(json, "amount_paid");
    l.quantity = readInteger(json, "quantity");
    l.color = readOptText(json, "color");
    l.details = readOptText(json, "details");
    l.remark = readOptText(json, "remark");
    l.adjustPrice = readOptNumber(json, "adjust_price");
    l.unit = readText(json, "unit");
    l.totalPrice = readNumber(json, "total_price");
    l.isFixedPrice = lenientBoolAt(json, "is_fixed_price");
    l.isVirtual = lenientBoolAt(json, "is_virtual");
    l.effects = readOptText(json, "effects");
    l.parts = readOptText(json, "parts");
    l.createdAt = readText(json, "created_at");
    l.updatedAt = readOptText(json, "updated_at");
    l.pickedAt = readOptText(json, "picked_at");
    l.status = readText(json, "status");
    l.serviceStatus = readOptText(json, "service_status");
    const auto images = json.find("order_images");
    if (images != json.end())
        l.orderImages = orderImagesFromJson(*images);
    l.shelves = readOptList(json, "shelves");
    l.shelfItems = readOptList(json, "shelf_items");
    l.shelfNo = readOptText(json, "shelf_no");
    return l;
}

Json OrderLine::toJson() const
{
    Json j = Json::object();
    j["id"] = text(id);
    j["order_number"] = optionalToJson(orderNumber);
    j["order_id"] = text(orderId);
    j["product_id"] = text(productId);
    j["product_name"] = text(productName);
    j["price"] = price;
    j["discount"] = discount;
    j["amount_paid"] = amountPaid;
    j["quantity"] = quantity;
    j["color"] = optionalToJson(color);
    j["details"] = optionalToJson(details);
    j["remark"] = optionalToJson(remark);
    j["adjust_price"] = optionalToJson(adjustPrice);
    j["unit"] = text(unit);
    j["total_price"] = totalPrice;
    j["is_fixed_price"] = isFixedPrice;
    j["is_virtual"] = isVirtual;
    j["effects"] = optionalToJson(effects);
    j["parts"] = optionalToJson(parts);
    j["created_at"] = text(createdAt);
    j["updated_at"] = optionalToJson(updatedAt);
    j["picked_at"] = optionalToJson(pickedAt);
    j["status"] = text(status);
    j["service_status"] = optionalToJson(serviceStatus);
    if (orderImages) {
        Json list = Json::array();
        for (const OrderImage &image : *orderImages)
            list.push_back(image.toJson());
        j["order_images"] = std::move(list);
    } else {
        j["order_images"] = nullptr;
    }
    j["shelves"] = shelves.value_or(Json());
    j["shelf_items"] = shelfItems.value_or(Json());
    j["shelf_no"] = optionalToJson(shelfNo);
    return j;
}

Order Order::fromJson(const Json &json)
{
    requireObject(json, "order");
    Order o;
    o.id = readText(json, "id");
    o.orderNumber = readOptText(json, "order_number");
    o.operatorId = readText(json, "operator_id");
    o.operatorName = readText(json, "operator_name");
    o.shopId = readText(json, "shop_id");
    o.shopName = readOptText(json, "shop_name");
    o.issuerShopId = readOptText(json, "issuer_shop_id");
    o.issuerShopName = readOptText(json, "issuer_shop_name");
    o.clientId = readOptText(json, "client_id");
    o.clientName = readOptText(json, "client_name");
    o.clientPhone = readOptText(json, "client_phone");
    o.paymentType = readOptText(json, "payment_type");
    o.cardId = readOptText(json, "card_id");
    o.cardNumber = readOptText(json, "card_number");
    o.remark = readOptText(json, "remark");
    o.totalPrice = readNumber(json, "total_price");
    o.totalDiscount = readNumber(json, "total_discount");
    o.totalAmountPaid = readNumber(json, "total_amount_paid");
    o.onceDiscountAmount = lenientDoubleAt(json, "once_discount_amount");
    o.campaignDiscount = lenientDoubleAt(json, "campaign_discount");
    o.pickupAdjustmentAmount = lenientDoubleAt(json, "pickup_adjustment_amount");
    o.createdAt = readText(json, "created_at");
    o.updatedAt = readOptText(json, "updated_at");
    o.finishedAt = readOptText(json, "finished_at");
    if (const auto lines = readOptList(json, "order_lines")) {
        std::vector<OrderLine> read;
        read.reserve(lines->size());
        for (const Json &element : *lines) {
            if (!element.is_object())
                throw JsonReadError("order_lines", "a list of objects");
            read.push_back(OrderLine::fromJson(element));
        }
        o.orderLines = std::move(read);
    }
    o.status = readText(json, "status");
    o.hasPassword = readOptFlag(json, "has_password");
    o.isCrossShop = lenientBoolAt(json, "is_cross_shop");
    o.isCredit = lenientBoolAt(json, "is_credit");
    o.creditAmount = lenientDoubleAt(json, "credit_amount");
    o.creditSettleAt = readOptText(json, "credit_settle_at");
    o.tags = readOptTextList(json, "tags").value_or(QStringList());
    return o;
}

Json Order::toJson() const
{
    Json j = Json::object();
    j["id"] = text(id);
    j["order_number"] = optionalToJson(orderNumber);
    j["operator_id"] = text(operatorId);
    j["operator_name"] = text(operatorName);
    j["shop_id"] = text(shopId);
    j["shop_name"] = optionalToJson(shopName);
    j["issuer_shop_id"] = optionalToJson(issuerShopId);
    j["issuer_shop_name"] = optionalToJson(issuerShopName);
    j["client_id"] = optionalToJson(clientId);
    j["client_name"] = optionalToJson(clientName);
    j["client_phone"] = optionalToJson(clientPhone);
    j["payment_type"] = optionalToJson(paymentType);
    j["card_id"] = optionalToJson(cardId);
    j["card_number"] = optionalToJson(cardNumber);
    j["remark"] = optionalToJson(remark);
    j["total_price"] = totalPrice;
    j["total_discount"] = totalDiscount;
    j["total_amount_paid"] = totalAmountPaid;
    j["once_discount_amount"] = onceDiscountAmount;
    j["campaign_discount"] = campaignDiscount;
    j["pickup_adjustment_amount"] = pickupAdjustmentAmount;
    j["created_at"] = text(createdAt);
    j["updated_at"] = optionalToJson(updatedAt);
    j["finished_at"] = optionalToJson(finishedAt);
    if (orderLines) {
        Json list = Json::array();
        for (const OrderLine &line : *orderLines)
            list.push_back(line.toJson());
        j["order_lines"] = std::move(list);
    } else {
        j["order_lines"] = nullptr;
    }
    j["status"] = text(status);
    j["has_password"] = optionalToJson(hasPassword);
    j["is_cross_shop"] = isCrossShop;
    j["is_credit"] = isCredit;
    j["credit_amount"] = creditAmount;
    j["credit_settle_at"] = optionalToJson(creditSettleAt);
    j["tags"] = textListToJson(tags);
    return j;
}
