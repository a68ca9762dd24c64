import { useMutation, useQueryClient } from "@tanstack/react-query";
import { apiRequest } from "@/lib/api-client";
import { refreshIntakes } from "@/lib/api/create-intake";

export const deleteIntake = (intakeId: string) =>
  apiRequest<void>(`/api/v1/intakes/${encodeURIComponent(intakeId)}`, { method: "DELETE" });

export function useDeleteIntake(petId: string) {
  const queryClient = useQueryClient();
  return useMutation({ mutationFn: deleteIntake, onSuccess: () => refreshIntakes(queryClient, petId) });
}
