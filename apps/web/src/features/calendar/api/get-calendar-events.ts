import { queryOptions, useQuery } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { calendarKeys } from "@/lib/query-keys";

export interface CalendarEventDto {
  id: string;
  event_date: string;
  event_type: string;
  title: string;
  subtitle: string | null;
  pet_id: string | null;
  pet_name: string | null;
}

/** The pet goes along only when one is chosen. */
export function calendarPath(month: string, petId: string): string {
  const params = new URLSearchParams({ month });
  if (petId) params.set("pet_id", petId);
  return `/api/v1/calendar?${params.toString()}`;
}

export const getCalendarEvents = (month: string, petId: string) => apiRequest<CalendarEventDto[]>(calendarPath(month, petId));

export const calendarEventsQueryOptions = (month: string, petId: string) =>
  queryOptions({ queryKey: calendarKeys.month(month, petId), queryFn: () => getCalendarEvents(month, petId) });

/** Every dated record of the month, by day. */
export function useCalendarEvents(month: string, petId: string) {
  return useQuery(calendarEventsQueryOptions(month, petId));
}
