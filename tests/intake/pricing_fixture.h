/*
 * Builds in memory the products and attribute catalogue that pricing tests calculate with. One
 * helper fills a single product, another a single category with its children, and two functions
 * call them with fixed values. Each call returns new objects, so a test can alter its own without
 * touching another's. Expected amounts in the tests are worked out from these prices, so a number
 * changed here changes them too.
 */
#pragma once
// A small catalogue for pricing tests: products of several styles and attributes with and
// without surcharges.

#include "catalogue/catalog_models.h"
#include "core/json.h"

#include <QList>

inline PickerProduct pricingProduct(const QString &id, const QString &name, double price,
                                    double advPrice, std::optional<QString> style,
                                    std::optional<QString> stuff = std::nullopt,
                                    std::optional<bool> isVirtual = std::nullopt)
{
    PickerProduct p;
    p.id = id;
    p.name = name;
    p.price = price;
    p.advPrice = advPrice;
    p.unit = QStringLiteral("件");
    p.style = std::move(style);
    p.stuff = std::move(stuff);
    p.isVirtual = isVirtual;
    p.status = QStringLiteral("正常");
    return p;
}

inline QList<PickerProduct> pricingProducts()
{
    // p2 and p3 share a style but differ in stuff; p6 has an ordinary style but is virtual. The
    // last id is the text 7, which a choice may also give as a number.
    return {
        pricingProduct("p1", "衬衫", 30, 45, QStringLiteral("衬衫"), QStringLiteral("棉")),
        pricingProduct("p2", "羊绒大衣", 80, 120, QStringLiteral("大衣"), QStringLiteral("羊绒")),
        pricingProduct("p3", "棉大衣", 60, 0, QStringLiteral("大衣"), QStringLiteral("棉")),
        pricingProduct("p4", "无款式", 20, 0, std::nullopt),
        pricingProduct("p5", "免费项", 0.01, 0, QStringLiteral("裤子")),
        pricingProduct("p6", "护理服务", 30, 0, QStringLiteral("衬衫"), std::nullopt, true),
        pricingProduct("7", "编号商品", 33.33, 0, QStringLiteral("衬衫")),
    };
}

inline Category pricingCategory(const QString &name, std::optional<Json> extra,
                                QList<Category> children = {})
{
    Category c;
    c.name = name;
    c.extra = std::move(extra);
    c.children = std::move(children);
    return c;
}

inline CatalogAttributes pricingCatalog()
{
    // 红色 is a colour at 5 and also a part at 1, so a lookup that mixed the kinds would give a
    // wrong sum. 金色 exists only as a child of 花色.
    CatalogAttributes a;
    a.colors = {
        pricingCategory("红色", Json{{"price", 5}}),
        pricingCategory("蓝色", std::nullopt),
        pricingCategory("白色", Json{{"price", 0}}),
        pricingCategory("花色", Json{{"price", 2}}, {pricingCategory("金色", Json{{"price", 9}})}),
    };
    a.details = {pricingCategory("起球", Json{{"price", 2}}), pricingCategory("破洞", Json::object())};
    a.parts = {pricingCategory("腰带", Json{{"price", 3}}), pricingCategory("红色", Json{{"price", 1}})};
    a.effects = {pricingCategory("柔顺", Json{{"price", 4.5}})};
    return a;
}
