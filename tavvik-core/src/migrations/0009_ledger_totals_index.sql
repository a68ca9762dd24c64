-- The ledger's statistics add up every live row the list's filter lets
-- through. This index holds every column they read, so they scan a narrow
-- index instead of every wide expense row. No filter column leads it, so the
-- list keeps its date-ordered index.
CREATE INDEX idx_expense_totals ON expenses (status, category, currency, net_amount_minor,
  discount_amount_minor, exchange_rate_to_base, base_net_amount_minor, pet_id, expense_date,
  deleted_at);
