-- The ledger's statistics add up the live rows that carry their base amount
-- in SQL and price the rest, and the discounts, one by one. Each of the two
-- gets a partial index holding just its rows and the columns it reads, so
-- neither scans the whole ledger nor wider entries than it needs. They
-- replace the one index both shared.
DROP INDEX IF EXISTS idx_expense_totals;
CREATE INDEX idx_expense_summed ON expenses (status, category, base_net_amount_minor, pet_id,
  expense_date, exchange_rate_to_base, deleted_at)
  WHERE deleted_at IS NULL AND exchange_rate_to_base IS NOT NULL
    AND base_net_amount_minor IS NOT NULL;
CREATE INDEX idx_expense_unsummed ON expenses (status, category, currency, net_amount_minor,
  discount_amount_minor, exchange_rate_to_base, base_net_amount_minor, pet_id, expense_date,
  deleted_at)
  WHERE deleted_at IS NULL AND (exchange_rate_to_base IS NULL OR base_net_amount_minor IS NULL
    OR discount_amount_minor <> 0);
