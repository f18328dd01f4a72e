// Goods, purchasing and inventory.
